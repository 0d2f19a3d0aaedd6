// Inventories read into devices: per format, the exact devices and line issues of each input, the
// refusals, the format detection, and the device list written back.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "inventory.h"
#include "quarn/convert.h"

namespace Corvane::Test {
namespace {

/// A device as its list line without the line end: IP|Port|Mac|USN|flag.
std::string Line(const VCADevice& device) {
    std::wstring str = std::wstring(device.strIP) + L"|" + std::wstring(device.strPort) + L"|" +
                       std::wstring(device.strMac) + L"|" + std::wstring(device.strUSN) + L"|" +
                       (device.nSecure != 0 ? L"1" : L"0");
    return Quarn::tcs_to_utf8(str);
}

std::vector<std::string> Lines(const VCADeviceList& devices) {
    std::vector<std::string> lines;
    for (const VCADevice& device : devices) {
        lines.push_back(Line(device));
    }
    return lines;
}

/// The issues as "LINE: why", a NUL in the text as \\0.
std::vector<std::string> Issues(const std::vector<ListLineIssue>& issues) {
    std::vector<std::string> lines;
    for (const ListLineIssue& issue : issues) {
        std::wstring strWhy;
        for (wchar_t c : issue.strWhy) {
            strWhy += c == L'\0' ? std::wstring(L"\\0") : std::wstring(1, c);
        }
        lines.push_back(std::to_string(issue.nLine) + ": " + Quarn::tcs_to_utf8(strWhy));
    }
    return lines;
}

struct InventoryCase {
    const char* pszName;
    std::string strBytes;
    InventoryDefaults defaults;
    InventoryFormat format;
    std::vector<std::string> devices;
    std::vector<std::string> issues;
};

void PrintTo(const InventoryCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class InventoryFormats : public ::testing::TestWithParam<InventoryCase> {};

TEST_P(InventoryFormats, GiveTheirDevicesAndLineIssues) {
    const InventoryCase& c = GetParam();
    Inventory inventory;
    std::string strError;
    ASSERT_TRUE(ReadInventory(c.strBytes, c.defaults, inventory, strError)) << strError;
    EXPECT_EQ(inventory.format, c.format);
    EXPECT_EQ(Lines(inventory.devices), c.devices);
    EXPECT_EQ(Issues(inventory.issues), c.issues);
}

const InventoryDefaults kPlain;
const InventoryDefaults kHttps{0, true};
const InventoryDefaults kPort8080{8080, false};

INSTANTIATE_TEST_SUITE_P(
    Inventory, InventoryFormats,
    ::testing::Values(
        InventoryCase{"ListAsTheSurveyReadsIt",
                      "10.0.0.1|80|m|u|0\n||m2|u2|0\nh|x|||1\n",
                      kHttps,
                      InventoryFormat::List,
                      {"10.0.0.1|80|m|u|0", "||m2|u2|0", "h|x|||1"},
                      {"2: no IP and no port", "3: port \"x\" is not a number from 1 to 65535"}},
        InventoryCase{"ListAfterAByteOrderMark",
                      "\xEF\xBB\xBF"
                      "10.0.0.1|80|||0\n",
                      kPlain,
                      InventoryFormat::List,
                      {"10.0.0.1|80|||0"},
                      {}},
        InventoryCase{"HostsWithAndWithoutPorts",
                      "# the site\n\n  10.0.0.1  \ncam.example:8443\r\n[2001:db8::1]:81\n"
                      "[2001:db8::2]\n2001:db8::3\nlocalhost\n",
                      kPlain,
                      InventoryFormat::Hosts,
                      {"10.0.0.1|80|||0", "cam.example|8443|||0", "2001:db8::1|81|||0",
                       "2001:db8::2|80|||0", "2001:db8::3|80|||0", "localhost|80|||0"},
                      {}},
        InventoryCase{"HostsTakeThePortAndFlagGiven",
                      "10.0.0.1\n10.0.0.2:81\n",
                      kHttps,
                      InventoryFormat::Hosts,
                      {"10.0.0.1|443|||1", "10.0.0.2|81|||1"},
                      {}},
        InventoryCase{"HostLinesThatGiveNoDevice",
                      "10.0.0.1:0\n10.0.0.1:65536\nhost:\n:80\n1.2.3.256\nbad host\n"
                      "2001:db8::1:80:x\n[2001:db8::1\n[10.0.0.1]:80\n[::1]x\n[::1]:\n"
                      "-lead\n10.0.0.9\n" +
                          std::string("::1\0x\n10.0.0.0\0/24\n", 19),
                      kPlain,
                      InventoryFormat::Hosts,
                      {"10.0.0.9|80|||0"},
                      {"1: port \"0\" is not a number from 1 to 65535",
                       "2: port \"65536\" is not a number from 1 to 65535", "3: no port after ':'",
                       "4: no host", "5: \"1.2.3.256\" is not an IPv4 address",
                       "6: \"bad host\" is not a host name or address",
                       "7: \"2001:db8::1:80:x\" is not an IPv6 address (write one with a port as "
                       "[address]:port)",
                       "8: \"[2001:db8::1\" is not [IPv6 address] or [IPv6 address]:port",
                       "9: \"10.0.0.1\" is not an IPv6 address",
                       "10: \"[::1]x\" is not [IPv6 address] or [IPv6 address]:port",
                       "11: no port after ':'", "12: \"-lead\" is not a host name or address",
                       "14: \"::1\\0x\" is not an IPv6 address (write one with a port as "
                       "[address]:port)",
                       "15: \"10.0.0.0\\0/24\" is not a range address/prefix-length"}},
        InventoryCase{
            "RangesWithoutNetworkAndBroadcast",
            "10.1.2.0/30\n10.1.2.8/31\n10.1.2.10/32\n2001:db8::/127\n",
            kPort8080,
            InventoryFormat::Hosts,
            {"10.1.2.1|8080|||0", "10.1.2.2|8080|||0", "10.1.2.8|8080|||0", "10.1.2.9|8080|||0",
             "10.1.2.10|8080|||0", "2001:db8::|8080|||0", "2001:db8::1|8080|||0"},
            {}},
        InventoryCase{"RangesThatGiveNoDevice",
                      "10.1.2.5/24\n10.1.2.0/33\n10.1.2.0/\n10.1.2/24\n10.1.2.0/2x\n",
                      kPlain,
                      InventoryFormat::Hosts,
                      {},
                      {"1: \"10.1.2.5/24\" has bits set after its prefix",
                       "2: \"10.1.2.0/33\" is not a range address/prefix-length",
                       "3: \"10.1.2.0/\" is not a range address/prefix-length",
                       "4: \"10.1.2/24\" is not a range address/prefix-length",
                       "5: \"10.1.2.0/2x\" is not a range address/prefix-length"}},
        InventoryCase{"CsvByHeadingNamesInAnyCase",
                      "Serial Number,IP Address,MAC,Port,HTTPS\r\n"
                      "SN1,10.0.0.1,aa:bb,8080,yes\r\n"
                      "SN2,10.0.0.2,,,\r\n"
                      "SN3, 10.0.0.3 ,,,No\r\n",
                      kHttps,
                      InventoryFormat::Csv,
                      {"10.0.0.1|8080|aa:bb|SN1|1", "10.0.0.2|443||SN2|1", "10.0.0.3|443||SN3|0"},
                      {}},
        InventoryCase{"CsvQuotedFieldsAcrossLines",
                      "# exported\nhost,usn,note\n\"10.0.0.1\",\"S,1\",\"two\nlines\"\n"
                      "10.0.0.2,\"say \"\"hi\"\"\",x\n10.0.0.3,,\"a\" ,\n",
                      kPlain,
                      InventoryFormat::Csv,
                      {"10.0.0.1|80||S,1|0", "10.0.0.2|80||say \"hi\"|0"},
                      {"6: 4 fields where the heading names 3"}},
        InventoryCase{"CsvSemicolonsAndTabs",
                      "ip;port\n10.0.0.1;81\n\nip\tport\n",
                      kPlain,
                      InventoryFormat::Csv,
                      {"10.0.0.1|81|||0"},
                      {"4: 1 field where the heading names 2"}},
        InventoryCase{
            "CsvRowsThatGiveNoDevice",
            "ip,port,https,mac\n,80,,\n10.0.0.1,x,,\n10.0.0.2,,maybe,\n10.0.0.3\n"
            "10.0.0.4,,,a|b\n10.0.0.5,\"8\"0,,\n10.0.0.6,,,\n10.0.0.8:81,,,\n10.0.0.7,\"81,,\n",
            kPlain,
            InventoryFormat::Csv,
            {"10.0.0.6|80|||0"},
            {"2: no host", "3: port \"x\" is not a number from 1 to 65535",
             "4: https \"maybe\" is neither yes nor no", "5: 1 field where the heading names 4",
             "6: the mac field holds '|', a line end, a NUL or a character beyond U+00FF, "
             "which the device list cannot hold",
             "7: text after the closing quote of field 2",
             "9: \"10.0.0.8:81\" is not a host or address (a port goes in the port column)",
             "10: a quote of field 2 is never closed"}}));

TEST(Inventory, CsvInUtf8KeepsItsCharacters) {
    Inventory inventory;
    std::string strError;
    ASSERT_TRUE(
        ReadInventory("ip,usn,Ort\n127.0.0.1,S\xC3\xA9,Z\xC3\xBCrich \xE2\x98\xBA\n"
                      "127.0.0.2,\xE2\x98\xBA,x\n",
                      {}, inventory, strError));
    EXPECT_EQ(Lines(inventory.devices), std::vector<std::string>{"127.0.0.1|80||S\xC3\xA9|0"});
    EXPECT_EQ(inventory.extra.values,
              (std::vector<std::vector<std::wstring>>{{L"Z\xFCrich \x263A"}}));
    EXPECT_EQ(Issues(inventory.issues),
              std::vector<std::string>{"3: the usn field holds '|', a line end, a NUL or a "
                                       "character beyond U+00FF, which the device list cannot "
                                       "hold"});
    std::string strBytes;
    ASSERT_TRUE(FormatVCAList(inventory.devices, strBytes, strError));
    EXPECT_EQ(strBytes, "127.0.0.1|80||S\xE9|0\n");
    // Not UTF-8: every byte is a Latin-1 character.
    ASSERT_TRUE(ReadInventory("ip,usn\n127.0.0.1,S\xE9\n", {}, inventory, strError));
    EXPECT_EQ(Lines(inventory.devices), std::vector<std::string>{"127.0.0.1|80||S\xC3\xA9|0"});
}

TEST(Inventory, CsvKeepsItsOtherColumns) {
    Inventory inventory;
    std::string strError;
    ASSERT_TRUE(
        ReadInventory("Location,ip,Owner\n\"Hall, east\",10.0.0.1,ann\nroof,bad host,x\n"
                      "yard,10.0.0.2,\n",
                      {}, inventory, strError));
    EXPECT_EQ(inventory.extra.names, (std::vector<std::wstring>{L"Location", L"Owner"}));
    EXPECT_EQ(inventory.extra.values,
              (std::vector<std::vector<std::wstring>>{{L"Hall, east", L"ann"}, {L"yard", L""}}));
    EXPECT_EQ(Lines(inventory.devices),
              (std::vector<std::string>{"10.0.0.1|80|||0", "10.0.0.2|80|||0"}));
}

struct Refusal {
    const char* pszName;
    std::string strBytes;
    std::string strError;
};

void PrintTo(const Refusal& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

const char kNulList[] = "10.0.0.1|80|||0\n1\0|80|||0\n10.0.0.2|80|||0\n";

class InventoryRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(InventoryRefusals, AreRefusedWithAMessage) {
    const Refusal& c = GetParam();
    Inventory inventory;
    std::string strError;
    EXPECT_FALSE(ReadInventory(c.strBytes, {}, inventory, strError));
    EXPECT_EQ(strError, c.strError);
}

INSTANTIATE_TEST_SUITE_P(
    Inventory, InventoryRefusals,
    ::testing::Values(
        Refusal{"RangeBeyondTheCap", "10.0.0.1\n10.0.0.0/15\n",
                "line 2: the range 10.0.0.0/15 holds more than the 65536 addresses one range may "
                "give (split it)"},
        Refusal{"Ipv6RangeBeyondTheCap", "2001:db8::/64\n",
                "line 1: the range 2001:db8::/64 holds more than the 65536 addresses one range "
                "may give (split it)"},
        Refusal{"WholeAddressSpace", "0.0.0.0/0\n",
                "line 1: the range 0.0.0.0/0 holds more than the 65536 addresses one range may "
                "give (split it)"},
        Refusal{"TooManyDevices",
                "10.0.0.0/16\n10.1.0.0/16\n10.2.0.0/16\n10.3.0.0/16\n10.4.0.0/16\n",
                "more than 262144 devices (split the inventory)"},
        Refusal{"CsvColumnTwice", "\n\nip,Serial,usn\n",
                "line 3: the heading names the usn column twice (fields 2 and 3)"},
        Refusal{"CsvHeadingBroken", "ip,\"port\nx\n", "line 1: a quote of field 2 is never closed"},
        Refusal{"ListWithANul", std::string(kNulList, sizeof kNulList - 1),
                Quarn::tcs_to_utf8(ListNulText(2))}));

TEST(Inventory, RangeOfTheCapIsRead) {
    Inventory inventory;
    std::string strError;
    ASSERT_TRUE(ReadInventory("10.7.0.0/16\n", {}, inventory, strError)) << strError;
    ASSERT_EQ(inventory.devices.size(), 65534u);
    EXPECT_EQ(Line(inventory.devices.front()), "10.7.0.1|80|||0");
    EXPECT_EQ(Line(inventory.devices.back()), "10.7.255.254|80|||0");
}

TEST(Inventory, RangeCountsAcrossAByte) {
    Inventory inventory;
    std::string strError;
    ASSERT_TRUE(ReadInventory("10.1.2.0/23\n", {}, inventory, strError)) << strError;
    std::vector<std::string> lines = Lines(inventory.devices);
    ASSERT_EQ(lines.size(), 510u);
    EXPECT_EQ(lines[0], "10.1.2.1|80|||0");
    EXPECT_EQ(lines[254], "10.1.2.255|80|||0");
    EXPECT_EQ(lines[255], "10.1.3.0|80|||0");
    EXPECT_EQ(lines[509], "10.1.3.254|80|||0");
}

TEST(Inventory, FormatIsToldByTheFirstLineThatCounts) {
    const std::pair<std::string, InventoryFormat> cases[] = {
        {"", InventoryFormat::Hosts},
        {"# a|b\n\n10.0.0.1\n", InventoryFormat::Hosts},
        {"\n  \n10.0.0.1|80|||0\n", InventoryFormat::List},
        {"\xEF\xBB\xBF\"IP\",port\n", InventoryFormat::Csv},
        {"name;Host\n", InventoryFormat::Csv},
        {"name\tAddress\n", InventoryFormat::Csv},
        {"name,port\n", InventoryFormat::Hosts},  // no ip column: not a heading
        {"ip\n10.0.0.1\n", InventoryFormat::Csv},
        {"10.0.0.1,10.0.0.2\n", InventoryFormat::Hosts},
    };
    for (const auto& [strBytes, format] : cases) {
        EXPECT_EQ(DetectInventoryFormat(strBytes), format) << strBytes;
    }
}

TEST(Inventory, DeviceListWrittenBackReadsTheSame) {
    Inventory inventory;
    std::string strError;
    ASSERT_TRUE(ReadInventory("ip,mac,usn,https\n10.0.0.1,m\xE9,u,1\n[::1],,,0\n", {}, inventory,
                              strError));
    std::string strBytes;
    ASSERT_TRUE(FormatVCAList(inventory.devices, strBytes, strError)) << strError;
    EXPECT_EQ(strBytes, "10.0.0.1|80|m\xE9|u|1\n::1|80|||0\n");
    Inventory again;
    ASSERT_TRUE(ReadInventory(strBytes, {}, again, strError));
    EXPECT_EQ(Lines(again.devices), Lines(inventory.devices));
}

TEST(Inventory, DeviceListRefusesFieldsItCannotHold) {
    for (const std::wstring& strMac : {std::wstring(L"a|b"), std::wstring(L"a\nb"),
                                       std::wstring(L"a\rb"), std::wstring(L"\x263a")}) {
        VCADeviceList devices(2);
        devices.back().strMac = strMac;
        std::string strBytes;
        std::string strError;
        EXPECT_FALSE(FormatVCAList(devices, strBytes, strError));
        EXPECT_EQ(strError,
                  "device 2: a field holds '|', a line end, a NUL or a character beyond U+00FF, "
                  "which the device list cannot hold");
    }
}

}  // namespace
}  // namespace Corvane::Test
