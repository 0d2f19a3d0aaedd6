// Camera discovery without a network: the answers it reads (SSDP, WS-Discovery, device
// descriptions, the neighbour table), how they gather into devices within the bounds, the device
// list written from them, and corvane-cli discover's refused command lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/description.h"
#include "discovery/discover.h"
#include "discovery/messages.h"
#include "discovery/neighbours.h"
#include "discovery/network.h"
#include "discovery/report.h"
#include "discovery/xmltext.h"
#include "fdio.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace Corvane::Discovery;

// The header name "location" is in lower case on purpose of the tests: a parser that compared
// names exactly would find no URL. The empty line at the end closes the header block.
std::string SsdpAnswer(const std::string& strUsn, const std::string& strLocation) {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nlocation: " + strLocation +
           "\r\nST: upnp:rootdevice\r\nUSN: " + strUsn + "\r\nSERVER: test/1\r\n\r\n";
}

// A fragment that uses the prefixes a and d without declaring them, so it is parsed only inside
// the envelope of ProbeMatches. The prefix dn stands in text, not in an element name, and so needs
// no declaration for the XML to be well formed.
std::string ProbeMatch(const std::string& strAddress, const std::string& strXAddrs,
                       const std::string& strScopes = "") {
    return "<d:ProbeMatch><a:EndpointReference><a:Address>" + strAddress +
           "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>"
           "<d:Scopes>" +
           strScopes + "</d:Scopes><d:XAddrs>" + strXAddrs + "</d:XAddrs></d:ProbeMatch>";
}

// Several ProbeMatch fragments may be joined in strMatches. With bDeclared false the XML
// declaration is left out, so the same envelope tests the reading of XML that names no encoding.
std::string ProbeMatches(const std::string& strMatches, bool bDeclared = true) {
    return std::string(bDeclared ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "") +
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Header/><s:Body>"
           "<d:ProbeMatches>" +
           strMatches + "</d:ProbeMatches></s:Body></s:Envelope>";
}

TEST(DiscoveryMessages, SsdpAnswersGiveIdentityLocationAndType) {
    std::optional<Answer> answer =
        ParseSsdpAnswer(SsdpAnswer("uuid:5CA1AB1E-0000-4000-8000-00000000000A::upnp:rootdevice",
                                   "http://10.0.0.5:49152/d.xml"));
    ASSERT_TRUE(answer);
    // The "uuid:" prefix and everything from "::" on are gone and the letters are in lower case.
    // This common form lets the answers of both protocols be matched to one device.
    EXPECT_EQ(answer->strIdentity, "5ca1ab1e-0000-4000-8000-00000000000a");
    EXPECT_EQ(answer->urls, std::vector<std::string>{"http://10.0.0.5:49152/d.xml"});
    EXPECT_EQ(answer->types, std::vector<std::string>{"upnp:rootdevice"});
    EXPECT_EQ(answer->strServer, "test/1");
    // A search that another host sends, or a notification, is no answer.
    EXPECT_FALSE(ParseSsdpAnswer("M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n"));
    // A well-formed HTTP response counts as an answer only with its success status.
    EXPECT_FALSE(ParseSsdpAnswer("HTTP/1.1 500 Internal\r\n\r\n"));
}

TEST(DiscoveryMessages, ProbeMatchesGiveEveryMatch) {
    std::string strXml =
        ProbeMatches(ProbeMatch("urn:uuid:AAAA-1", "http://10.0.0.5/onvif http://[fe80::1]:8080/",
                                "onvif://www.onvif.org/mfr/Acme%20Corp "
                                "onvif://www.onvif.org/hardware/X1") +
                     ProbeMatch("urn:uuid:bbbb-2", ""));
    std::optional<std::vector<Answer>> answers = ParseProbeMatches(strXml);
    ASSERT_TRUE(answers);
    ASSERT_EQ(answers->size(), 2u);
    // "urn:uuid:AAAA-1" comes out as "aaaa-1", the same form that the SSDP identities get.
    EXPECT_EQ((*answers)[0].strIdentity, "aaaa-1");
    EXPECT_EQ((*answers)[0].urls,
              (std::vector<std::string>{"http://10.0.0.5/onvif", "http://[fe80::1]:8080/"}));
    EXPECT_EQ((*answers)[0].types, std::vector<std::string>{"dn:NetworkVideoTransmitter"});
    // The scopes are decoded only at this step: "Acme%20Corp" becomes "Acme Corp". A fact that no
    // scope names, here the serial, stays empty.
    ScopeFacts facts = FactsOfScopes((*answers)[0].scopes);
    EXPECT_EQ(facts.strManufacturer, "Acme Corp");
    EXPECT_EQ(facts.strModel, "X1");
    EXPECT_EQ(facts.strSerial, "");
    EXPECT_EQ((*answers)[1].strIdentity, "bbbb-2");
    // An empty XAddrs element gives an empty list, not a list with one empty URL.
    EXPECT_TRUE((*answers)[1].urls.empty());
    // XML that names no encoding is UTF-8, and read as such.
    EXPECT_TRUE(ParseProbeMatches(ProbeMatches(ProbeMatch("urn:uuid:c", ""), false)));
}

TEST(DiscoveryMessages, ScopeValuesAreDecodedToUtf8WithControlCharactersEscaped) {
    struct Case {
        const char* pszValue;
        const char* pszModel;
    };
    // %D1 opens a two-byte UTF-8 sequence that nothing continues, so it becomes U+FFFD. The escape
    // of a control character comes out with upper-case digits, %0a as %0A. The raw example is
    // split into two literals because "\x7Fb" would be read as one longer hex escape.
    const Case cases[] = {
        {"X%201", "X 1"},
        {"caf%C3%A9", "caf\xC3\xA9"},      // UTF-8 escaped byte by byte
        {"CS%D1", "CS\xEF\xBF\xBD"},       // a byte that makes no UTF-8: U+FFFD
        {"a%00b%0ac%7F", "a%00b%0Ac%7F"},  // control characters stay escaped
        {"a\x7F"
         "b\x1F",
         "a%7Fb%1F"},        // and raw ones are escaped
        {"end%4", "end%4"},  // an escape cut short
        {"%41%4a", "AJ"},
    };
    for (const Case& c : cases) {
        // The value is put behind the hardware scope, which FactsOfScopes reports as the model.
        ScopeFacts facts =
            FactsOfScopes({std::string("onvif://www.onvif.org/hardware/") + c.pszValue});
        EXPECT_EQ(facts.strModel, c.pszModel) << c.pszValue;
    }
}

TEST(DiscoveryXml, EveryDocumentGetsAnEncodingDeclared) {
    const std::string strUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        std::string strXml;
        std::string strDeclared;
    };
    // A declaration without an encoding is replaced, even when its version value is the word
    // "encoding", and a byte order mark is dropped. Names that merely begin with xml, such as
    // xml-stylesheet, are other instructions, so a declaration goes in front of them. One that
    // already names an encoding stays byte for byte, whatever its quotes and spacing.
    const Case cases[] = {
        {"<r/>", strUtf8 + "<r/>"},
        {"\xEF\xBB\xBF<r/>", strUtf8 + "<r/>"},
        {"<?xml version=\"1.0\"?><r/>", strUtf8 + "<r/>"},
        {"<?xml\tversion = '1.0'\r\n?><r/>", strUtf8 + "<r/>"},
        {"<?xml version=\"encoding\"?><r/>", strUtf8 + "<r/>"},
        {"<?xmlJEF version=\"1.0\" encoding=\"UTF-8\"?><r/>",
         strUtf8 + "<?xmlJEF version=\"1.0\" encoding=\"UTF-8\"?><r/>"},
        {"<?xml-stylesheet href=\"a\"?><r/>", strUtf8 + "<?xml-stylesheet href=\"a\"?><r/>"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><r/>",
         "<?xml version='1.0' encoding='ISO-8859-1'?><r/>"},
        {"<?xml version=\"1.0\" encoding = \"UTF-16\"?><r/>",
         "<?xml version=\"1.0\" encoding = \"UTF-16\"?><r/>"},
        // Malformed declarations stay, for the parser to refuse.
        {"<?xml version=\"1.0?><r/>", "<?xml version=\"1.0?><r/>"},
        {"<?xml version?><r/>", "<?xml version?><r/>"},
        {"<?xml version=1.0?><r/>", "<?xml version=1.0?><r/>"},
        {"<?xml version=\"1.0\"", "<?xml version=\"1.0\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithEncodingDeclared(c.strXml), c.strDeclared) << c.strXml;
    }
}

TEST(DiscoveryMessages, WhatIsNoProbeMatchesIsRefused) {
    // Covers an envelope cut short, text that is not XML, and a well-formed envelope whose body
    // holds another message. The last one shows that being valid XML is not enough.
    for (const char* psz : {"<s:Envelope><s:Body><d:ProbeMatches", "not xml at all", "",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
                            "xmlns:s=\"x\"><s:Body><Hello/></s:Body></s:Envelope>"}) {
        EXPECT_FALSE(ParseProbeMatches(psz)) << psz;
    }
}

TEST(DiscoveryMessages, UrlsGiveSchemeHostAndPort) {
    struct Case {
        const char* pszUrl;
        bool bValid;
        bool bHttps;
        const char* pszHost;
        const char* pszPort;
    };
    // Without a port the scheme decides, 80 or 443, and the scheme may be in upper case. The
    // brackets of an IPv6 host are removed. Ports outside 1 to 65535 are refused, and so is the
    // twenty-digit one, which would overflow a 64-bit number; user names, other schemes and a
    // missing host are refused as well.
    const Case cases[] = {
        {"http://10.0.0.5/onvif/device_service", true, false, "10.0.0.5", "80"},
        {"HTTPS://10.0.0.5", true, true, "10.0.0.5", "443"},
        {"http://10.0.0.5:8080/x?y", true, false, "10.0.0.5", "8080"},
        {"http://[fe80::1]:81/", true, false, "fe80::1", "81"},
        {"http://user@10.0.0.5/", false, false, "", ""},
        {"http://10.0.0.5:0/", false, false, "", ""},
        {"http://10.0.0.5:65536/", false, false, "", ""},
        {"http://10.0.0.5:99999999999999999999/", false, false, "", ""},
        {"http://10.0.0.5:8a/", false, false, "", ""},
        {"ftp://10.0.0.5/", false, false, "", ""},
        {"http:///path", false, false, "", ""},
        {"10.0.0.5:80", false, false, "", ""},
    };
    for (const Case& c : cases) {
        std::optional<Url> url = ParseUrl(c.pszUrl);
        // Fatal, so that a row with the wrong validity ends the test. For refused URLs the
        // remaining columns are not read.
        ASSERT_EQ(url.has_value(), c.bValid) << c.pszUrl;
        if (url) {
            EXPECT_EQ(url->bHttps, c.bHttps) << c.pszUrl;
            EXPECT_EQ(url->strHost, c.pszHost) << c.pszUrl;
            EXPECT_EQ(url->strPort, c.pszPort) << c.pszUrl;
        }
    }
}

TEST(DiscoveryMessages, DescriptionsGiveTheRootDevice) {
    const std::string strXml =
        "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
        "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
        "<manufacturer> Acme </manufacturer><modelName>X1</modelName>"
        "<serialNumber>SN-7</serialNumber><UDN>uuid:ABC</UDN>"
        "<presentationURL>https://10.0.0.5:8443/</presentationURL></device></root>";
    DeviceDescription description;
    ASSERT_TRUE(ParseDescription(strXml, description));
    EXPECT_EQ(description.strDeviceType, "urn:schemas-upnp-org:device:Basic:1");
    // The spaces around " Acme " in the XML are trimmed.
    EXPECT_EQ(description.strManufacturer, "Acme");
    EXPECT_EQ(description.strModel, "X1");
    EXPECT_EQ(description.strSerial, "SN-7");
    // The UDN is brought to the form of the answers' identities: "uuid:ABC" becomes "abc".
    EXPECT_EQ(description.strUdn, "abc");
    EXPECT_EQ(description.strPresentationUrl, "https://10.0.0.5:8443/");
    // The three inputs are a document with mismatched tags, one that is well formed but has no
    // device, and bytes that are no XML. Only the return value is checked; what a failed call
    // leaves in description is not.
    for (const char* psz :
         {"<root><device><serialNumber>x</device>", "<root><other/></root>", "\x01\x02"}) {
        EXPECT_FALSE(ParseDescription(psz, description)) << psz;
    }
}

TEST(DiscoveryMessages, DescriptionsAreNeverFetchedThroughAProxy) {
    // Nothing listens on the discard port of loopback: a fetch that went ahead would fail there.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    std::string strBody;
    std::string strError;
    bool bFetched = FetchDescription("http://127.0.0.1:9/description.xml", {}, strBody, strError);
    unsetenv("http_proxy");
    EXPECT_FALSE(bFetched);
    // The text tells the two kinds of failure apart: a refused connection would also return false,
    // but with another error.
    EXPECT_EQ(strError, "not fetched while http_proxy names a proxy");
}

TEST(DiscoveryMessages, NeighbourTableGivesCompleteEntries) {
    // Layout of /proc/net/arp. Bit 0x2 of the flags marks a complete entry, so 0x2 and 0x6 are
    // taken and 0x0, whose address is all zeros, is not. The heading and a line without the
    // columns are skipped without failing the whole table.
    const char* pszTable =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.0.0.5         0x1         0x2         02:00:00:00:00:05     *        eth0\n"
        "10.0.0.6         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "10.0.0.7         0x1         0x6         02:00:00:00:00:07     *        eth1\n"
        "garbage\n";
    std::map<std::string, std::string> expected = {{"10.0.0.5", "02:00:00:00:00:05"},
                                                   {"10.0.0.7", "02:00:00:00:00:07"}};
    EXPECT_EQ(ParseArpTable(pszTable), expected);
}

TEST(DiscoveryNetwork, RangesAreBoundedAndSkipNetworkAndBroadcast) {
    struct Case {
        const char* pszCidr;
        bool bValid;
        const char* pszFirst;
        const char* pszLast;
    };
    const Case cases[] = {
        {"10.1.2.0/24", true, "10.1.2.1", "10.1.2.254"},
        {"10.1.2.77/24", true, "10.1.2.1", "10.1.2.254"},
        {"10.1.2.9", true, "10.1.2.9", "10.1.2.9"},
        {"10.1.2.8/31", true, "10.1.2.8", "10.1.2.9"},
        {"10.1.0.0/16", true, "10.1.0.1", "10.1.255.254"},
        {"10.0.0.0/15", false, "", ""},
        {"10.1.2.0/33", false, "", ""},
        {"10.1.2.0/", false, "", ""},
        {"10.1.2/24", false, "", ""},
        {"host/24", false, "", ""},
    };
    for (const Case& c : cases) {
        Ipv4Range range;
        std::string strError;
        ASSERT_EQ(ParseCidr(c.pszCidr, range, strError), c.bValid) << c.pszCidr;
        if (c.bValid) {
            EXPECT_EQ(Ipv4Text(range.nFirst), c.pszFirst);
            EXPECT_EQ(Ipv4Text(range.nLast), c.pszLast);
        } else {
            // The message must repeat the text that was given, so that the user can see which
            // range was refused.
            EXPECT_NE(strError.find(c.pszCidr), std::string::npos) << strError;
        }
    }
}

using Bodies = std::map<std::string, std::string>;

/// A fetcher that records the URLs it was asked for and serves fixed bodies.
class FakeFetcher {
public:
    // Keeps its own copy of the bodies, so a temporary map may be passed.
    explicit FakeFetcher(const Bodies& bodies) : m_bodies(bodies) {}
    // The returned function holds a pointer to this object, which must therefore outlive each use
    // of it. The lock lets it be called from several threads at once. The URL is recorded before
    // the lookup, so fetches that fail are counted too, and a URL without a body fails as a
    // refused connection would.
    DeviceTable::Fetcher Fetcher() {
        return [this](const std::string& strUrl, std::string& strBody, std::string& strError) {
            std::lock_guard<std::mutex> lock(m_mutex);
            asked.push_back(strUrl);
            auto it = m_bodies.find(strUrl);
            if (it == m_bodies.end()) {
                strError = "connection refused";
                return false;
            }
            strBody = it->second;
            return true;
        };
    }
    // In the order of the calls. The tests read it without the lock, after Complete has returned.
    std::vector<std::string> asked;

private:
    // Guards asked while the fetcher runs.
    std::mutex m_mutex;
    std::map<std::string, std::string> m_bodies;
};

const char* const kDescription =
    "<root><device><deviceType>urn:x:Basic:1</deviceType><manufacturer>Acme</manufacturer>"
    "<modelName>X1</modelName><serialNumber>SN-5</serialNumber>"
    "<presentationURL>http://10.0.0.5:8080/</presentationURL></device></root>";

TEST(DiscoveryTable, OneDevicePerIdentityAndAddressWithEveryInterface) {
    DiscoverOptions options;
    DeviceTable table(options);
    std::string strSsdp = SsdpAnswer("uuid:cam-5::upnp:rootdevice", "http://10.0.0.5:49152/d.xml");
    // The identity differs from the SSDP one in case only and must still match it. The
    // manufacturer and serial in the scopes contradict the description on purpose of the test, to
    // show which source wins.
    std::string strWsd =
        ProbeMatches(ProbeMatch("urn:uuid:CAM-5", "http://10.0.0.5:81/onvif",
                                "onvif://www.onvif.org/mfr/Other onvif://www.onvif.org/serial/S9"));
    EXPECT_TRUE(table.Take(strSsdp, "10.0.0.5", "eth0"));
    EXPECT_TRUE(table.Take(strSsdp, "10.0.0.5", "eth1"));
    EXPECT_TRUE(table.Take(strWsd, "10.0.0.5", "eth1"));
    // The same identity from another address is another device.
    EXPECT_TRUE(table.Take(strSsdp, "10.0.0.6", "eth0"));
    // Only one URL has a body; a fetch of anything else would be recorded in asked and fail.
    FakeFetcher fetcher(Bodies{{"http://10.0.0.5:49152/d.xml", kDescription}});
    // Take only gathers answers; the description and the MAC from the table given here are filled
    // in by this call, so it comes after the last answer.
    table.Complete(fetcher.Fetcher(), {{"10.0.0.5", "02:00:00:00:00:05"}});
    ASSERT_EQ(table.Devices().size(), 2u);
    // Devices are in the order of their first answers, so index 0 is the one at 10.0.0.5.
    const Device& d = table.Devices()[0];
    EXPECT_EQ(d.strIdentity, "cam-5");
    EXPECT_EQ(d.interfaces, (std::vector<std::string>{"eth0", "eth1"}));
    EXPECT_EQ(d.protocols, kSsdp | kWsDiscovery);
    // XAddrs first, then the description; the scopes only fill what the description left.
    EXPECT_EQ(d.strPort, "81");
    EXPECT_EQ(d.strSerial, "SN-5");
    EXPECT_EQ(d.strManufacturer, "Acme");
    EXPECT_EQ(d.strModel, "X1");
    EXPECT_EQ(d.strMac, "02:00:00:00:00:05");
    // In order of arrival and without repeats: upnp:rootdevice came in two answers and is listed
    // once, and the description's type comes last.
    EXPECT_EQ(d.types, (std::vector<std::string>{"upnp:rootdevice", "dn:NetworkVideoTransmitter",
                                                 "urn:x:Basic:1"}));
    // The second device's description is not on its own address: it is not fetched.
    const Device& other = table.Devices()[1];
    EXPECT_EQ(other.strAddress, "10.0.0.6");
    EXPECT_EQ(other.strPort, "");
    EXPECT_EQ(other.strSerial, "");
    // With no URL of its own the device learns nothing beyond its answer, so all five fields are
    // reported as unknown.
    EXPECT_EQ(UnknownFields(other),
              (std::vector<std::string>{"port", "serial", "manufacturer", "model", "mac"}));
    // Three answers for two devices name this URL, but it is asked for once: the interfaces share
    // one fetch and the other device makes none.
    EXPECT_EQ(fetcher.asked, std::vector<std::string>{"http://10.0.0.5:49152/d.xml"});
    ASSERT_EQ(other.notes.size(), 1u);
    EXPECT_NE(other.notes[0].find("names another host"), std::string::npos);
}

TEST(DiscoveryTable, SsdpStatusLineIsTakenInAnyCase) {
    DiscoverOptions options;
    DeviceTable table(options);
    std::string strAnswer = SsdpAnswer("uuid:lower", "http://10.0.0.5/d.xml");
    // Replaces the four letters of "HTTP" at the start of the status line and leaves the rest of
    // the answer as it was.
    strAnswer.replace(0, 4, "http");
    EXPECT_TRUE(table.Take(strAnswer, "10.0.0.5", "eth0"));
    ASSERT_EQ(table.Devices().size(), 1u);
    EXPECT_EQ(table.Devices()[0].strLocation, "http://10.0.0.5/d.xml");
    EXPECT_TRUE(table.Warnings().empty());
}

TEST(DiscoveryTable, PortFromPresentationThenLocation) {
    DiscoverOptions options;
    DeviceTable table(options);
    // Three devices for three outcomes of the fetch: a good description, a refused connection and
    // a body that is no description. Each location has a port of its own, so the source of the
    // result can be told.
    table.Take(SsdpAnswer("uuid:a", "http://10.0.0.5:49152/d.xml"), "10.0.0.5", "eth0");
    table.Take(SsdpAnswer("uuid:b", "https://10.0.0.7:8443/d.xml"), "10.0.0.7", "eth0");
    table.Take(SsdpAnswer("uuid:c", "http://10.0.0.8:80/d.xml"), "10.0.0.8", "eth0");
    FakeFetcher fetcher(Bodies{{"http://10.0.0.5:49152/d.xml", kDescription},
                               {"http://10.0.0.8:80/d.xml", "<root><device></root>"}});
    table.Complete(fetcher.Fetcher(), {});
    ASSERT_EQ(table.Devices().size(), 3u);
    // The presentation URL's 8080 goes before the 49152 of the location.
    EXPECT_EQ(table.Devices()[0].strPort, "8080");
    EXPECT_FALSE(table.Devices()[0].bHttps);
    // Without a description the location's port and scheme are used, so 8443 comes with HTTPS. The
    // failed fetch is kept as a note and does not remove the device.
    EXPECT_EQ(table.Devices()[1].strPort, "8443");
    EXPECT_TRUE(table.Devices()[1].bHttps);
    EXPECT_EQ(
        table.Devices()[1].notes,
        std::vector<std::string>{"description https://10.0.0.7:8443/d.xml: connection refused"});
    EXPECT_EQ(table.Devices()[2].strPort, "80");
    EXPECT_EQ(table.Devices()[2].notes,
              std::vector<std::string>{"description http://10.0.0.8:80/d.xml is no UPnP device "
                                       "description (XML with a device)"});
}

TEST(DiscoveryTable, HostileAnswersStayWithinTheBounds) {
    DiscoverOptions options;
    // Small limits, so that a few answers reach them: 20 devices in all and 4 identities for one
    // address.
    options.nMaxDevices = 20;
    options.nMaxIdentitiesPerAddress = 4;
    DeviceTable table(options);
    // One address claiming many identities keeps only its first few.
    for (int i = 0; i < 10; ++i) {
        table.Take(SsdpAnswer("uuid:flood-" + std::to_string(i), "http://10.0.0.9/"), "10.0.0.9",
                   "eth0");
    }
    // One byte more than the limit, which the warning below gives as 32768. Refused answers return
    // false and add no device.
    EXPECT_FALSE(table.Take(std::string(kMaxAnswerBytes + 1, 'x'), "10.0.0.10", "eth0"));
    EXPECT_FALSE(table.Take("<s:Envelope><s:Body><d:ProbeMatches", "10.0.0.11", "eth0"));
    // The identity has 513 bytes, one more than a field may hold. It is refused as a whole, since
    // a shortened identity could be taken for that of another device.
    EXPECT_FALSE(table.Take(SsdpAnswer("uuid:" + std::string(kMaxFieldBytes + 1, 'u'), "http://x/"),
                            "10.0.0.12", "eth0"));
    // Scopes beyond the device's room, and one beyond a field's length, are dropped.
    std::string strScopes;
    for (int i = 0; i < 40; ++i) {
        strScopes += "onvif://www.onvif.org/name/n" + std::to_string(i) + " ";
    }
    // The overlong scope is put first. That the list nevertheless starts with n0 shows that it was
    // dropped without using up a place.
    strScopes = "onvif://www.onvif.org/long/" + std::string(kMaxFieldBytes, 'l') + " " + strScopes;
    // True in spite of the dropped scopes: surplus values cost only themselves, and the device is
    // still listed.
    EXPECT_TRUE(
        table.Take(ProbeMatches(ProbeMatch("urn:uuid:wide", "", strScopes)), "10.0.0.13", "eth0"));
    // Fatal, because front() is used next. Forty scopes of ordinary length were offered and the
    // list stops at its limit.
    ASSERT_EQ(table.Devices().back().scopes.size(), kMaxListed);
    EXPECT_EQ(table.Devices().back().scopes.front(), "onvif://www.onvif.org/name/n0");
    // Many addresses: the table stops at its size.
    for (int i = 0; i < 30; ++i) {
        // The same identity at thirty addresses makes thirty devices. The flood has left 4 in the
        // table and the wide device 1, so 15 of these fit before the limit of 20 is reached.
        table.Take(SsdpAnswer("uuid:many", "http://10.1.0.1/"), "10.1.0." + std::to_string(i),
                   "eth0");
    }
    EXPECT_EQ(table.Devices().size(), 20u);
    size_t nFlood = std::count_if(table.Devices().begin(), table.Devices().end(),
                                  [](const Device& d) { return d.strAddress == "10.0.0.9"; });
    EXPECT_EQ(nFlood, 4u);
    // In the order in which each limit was first met. A cause is reported once however often it
    // recurs: six flood answers and fifteen later devices were left out, each group with a single
    // line.
    const std::vector<std::string> expected = {
        "10.0.0.9 answered for more than 4 device identities; the further ones are not listed",
        "answers longer than 32768 bytes ignored (from 10.0.0.10)",
        "datagrams that are no SSDP answer or WS-Discovery ProbeMatches ignored (from 10.0.0.11)",
        "answers with identities longer than 512 bytes ignored (from 10.0.0.12)",
        "more than 20 devices answered; the further ones are not listed",
    };
    EXPECT_EQ(table.Warnings(), expected);
}

TEST(DiscoveryReport, DeviceListHoldsOneLinePerAddressAndPort) {
    auto device = [](const char* pszAddress, const char* pszPort, bool bHttps,
                     const char* pszSerial, const char* pszMac) {
        Device d;
        d.strIdentity = std::string(1, static_cast<char>('a' + pszAddress[7] - '5'));
        d.strAddress = pszAddress;
        d.strPort = pszPort;
        d.bHttps = bHttps;
        d.strSerial = pszSerial;
        d.strMac = pszMac;
        return d;
    };
    // The rows are a normal device, a second one on the same address and port, one without a port,
    // one whose serial holds the list's separator, and one with letters outside ASCII.
    const std::vector<Device> devices = {
        device("10.0.0.5", "80", false, "SN1", "02:00:00:00:00:05"),
        device("10.0.0.5", "80", false, "SN2", ""),
        device("10.0.0.6", "", false, "SN3", ""),
        device("10.0.0.7", "443", true, "bad|serial", ""),
        device("10.0.0.8", "81", false, "Gr\xC3\xBC\xC3\x9F", ""),
    };
    ScratchDir dir;
    std::vector<std::string> warnings;
    std::string strPath = dir.Path() + "/list.txt";
    // The result 0 means that the file was written. It is checked fatally, since the comparison
    // reads that file.
    ASSERT_EQ(WriteFileReplacing(strPath,
                                 [&](FdWriter& out) { WriteDeviceList(devices, out, warnings); }),
              0);
    // The first device of an address and port wins, so SN1 stays and SN2 is left out. A serial
    // that contains '|' would shift the fields, so it is written empty and the line is kept. The
    // UTF-8 letters come out as one byte each, C3 BC as FC and C3 9F as DF.
    EXPECT_EQ(ReadFile(strPath),
              "10.0.0.5|80|02:00:00:00:00:05|SN1|0\n10.0.0.7|443|||1\n10.0.0.8|81||Gr\xFC\xDF|0\n");
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "10.0.0.6 (b) told no port on its own address: not in the list",
                            "10.0.0.7 (c): its serial number cannot be held by the list"}));
}

TEST(DiscoveryReport, JsonAndTextSayWhatIsUnknown) {
    Device d;
    // Holds a quote, a backslash, a control character and a byte that is no UTF-8, the four things
    // that the two formats have to treat differently.
    d.strIdentity = "q\"b\\s\x01\xFF";
    d.strAddress = "10.0.0.5";
    d.interfaces = {"eth0", "unicast"};
    d.protocols = kWsDiscovery;
    d.strModel = "X1";
    d.notes = {"n"};
    ScratchDir dir;
    std::string strJson = dir.Path() + "/d.json";
    std::string strText = dir.Path() + "/d.txt";
    ASSERT_EQ(
        WriteFileReplacing(strJson, [&](FdWriter& out) { WriteDevicesJson({d}, {"w"}, out); }), 0);
    ASSERT_EQ(WriteFileReplacing(strText, [&](FdWriter& out) { WriteDevicesText({d}, out); }), 0);
    EXPECT_EQ(ReadFile(strJson),
              "{\"devices\": [\n  {\"identity\": \"q\\\"b\\\\s\\u0001\xEF\xBF\xBD\", \"ip\": "
              "\"10.0.0.5\", \"port\": null, \"https\": false, \"serial\": \"\", \"manufacturer\": "
              "\"\", \"model\": \"X1\", \"mac\": \"\", \"location\": \"\", \"server\": \"\", "
              "\"unknown\": [\"port\", \"serial\", \"manufacturer\", \"mac\"], \"interfaces\": "
              "[\"eth0\", \"unicast\"], \"protocols\": [\"ws-discovery\"], \"types\": [], "
              "\"scopes\": [], \"xaddrs\": [], \"notes\": [\"n\"]}\n], \"warnings\": [\"w\"]}\n");
    // The text form replaces only the control character, with a question mark; quote, backslash
    // and the invalid byte go out as they are.
    EXPECT_EQ(ReadFile(strText),
              "10.0.0.5  port unknown  identity q\"b\\s?\xFF\n"
              "  serial unknown, manufacturer unknown, model X1, mac unknown\n"
              "  seen through eth0, unicast by ws-discovery\n"
              "  note: n\n");
}

// The arguments that follow "discover", and the message expected for them without the program's
// prefix.
struct BadCommand {
    std::vector<std::string> args;
    const char* pszError;
};

TEST(DiscoverCommand, RefusedCommandLinesSayWhy) {
    // Covers each stage of the checks: unknown words, values that are missing, out of range or not
    // wanted, options that contradict each other, and an interface that cannot be used. The two
    // output cases show that "-" and a file name are both compared across -o and --json, in either
    // spelling of the option.
    const BadCommand cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"extra"}, "unexpected argument extra"},
        {{"--timeout", "0"}, "option --timeout: invalid value"},
        {{"--timeout"}, "option --timeout needs a value"},
        {{"--rate", "0"}, "option --rate: invalid value"},
        {{"--quiet=1"}, "option --quiet takes no value"},
        {{"-o", "-", "--json", "-"}, "only one output can go to stdout (-)"},
        {{"-o", "d.txt", "--json=d.txt"}, "-o and --json name the same file"},
        {{"--no-ssdp", "--no-ws-discovery"},
         "--no-ssdp and --no-ws-discovery leave nothing to send (see --unicast)"},
        {{"--unicast", "10.0.0.0/8"},
         "option --unicast: range 10.0.0.0/8 holds more than 65536 addresses (the shortest prefix "
         "is /16)"},
        {{"--interface", "no-such-if0"},
         "interface no-such-if0 is not up, not multicast-capable, has no IPv4 address or does not "
         "exist"},
    };
    for (const BadCommand& c : cases) {
        // A new directory for each case, so that no run can depend on what another left.
        ScratchDir dir;
        std::vector<std::string> args = {"discover"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun run = RunProgram(dir, CORVANE_CLI_PATH, args, "", true, true);
        // Refused command lines end with status 2.
        EXPECT_EQ(run.nExit, 2) << c.pszError;
        // rfind with start 0 can match only at the beginning, so this tests for a prefix: the
        // reason must be the first line, and further text may follow it.
        EXPECT_EQ(run.strErr.rfind(std::string("corvane-cli discover: ") + c.pszError + "\n", 0),
                  0u)
            << run.strErr;
        // Nothing may reach stdout, so a caller that reads the results from there does not take an
        // error for data.
        EXPECT_EQ(run.strOut, "");
    }
}

}  // namespace
}  // namespace Corvane::Test
