// Re-surveys: the earlier JSON report read back in both of its shapes, the rows that got no
// licence answer, their devices from the list, and the merge of the new results.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "results.h"
#include "resurvey.h"
#include "testsupport.h"
#include "vcadevice.h"

namespace Corvane::Test {
namespace {

const char* const kReport =
    "{\"started\": \"2025-01-02T03:04:05Z\", \"results\": [\n"
    "  {\"ip\": \"10.0.0.1\", \"port\": 80, \"mac\": \"m1\", \"usn\": \"u1\", "
    "\"result\": \"LIC\\r\\n\", \"reason\": \"ok\", \"status\": 200},\n"
    "  {\"ip\": \"10.0.0.2\", \"port\": \"08\", \"mac\": \"m\\u00e9\", \"usn\": \"u2\", "
    "\"result\": \"No response\", \"reason\": \"connect-timeout\", \"extra\": [1, {\"a\": "
    "null}]},\n"
    "  {\"ip\": \"10.0.0.3\", \"port\": 443, \"mac\": \"\", \"usn\": \"\", "
    "\"result\": \"Unsupported ID/PW\"}\n]}\n";

TEST(ResurveyReport, ReadsRowsAndTheirReasons) {
    std::vector<ReportRow> rows;
    std::string strError;
    ASSERT_TRUE(ReadJsonReport(kReport, rows, strError)) << strError;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].strPort, L"80");
    EXPECT_EQ(rows[0].strResult, L"LIC\r\n");
    EXPECT_EQ(rows[0].reason, (ResultReason{Reason::Ok, 200, false}));
    EXPECT_EQ(rows[1].strPort, L"08");
    EXPECT_EQ(rows[1].strMac, L"m\u00e9");
    EXPECT_EQ(rows[1].reason.reason, Reason::ConnectTimeout);
    EXPECT_EQ(rows[2].reason.reason, Reason::None);
    EXPECT_EQ(UnansweredRows(rows), (std::vector<size_t>{1, 2}));
    // The bare array of the first report format reads too.
    ASSERT_TRUE(
        ReadJsonReport("[{\"ip\": \"h\", \"port\": \"1\", \"mac\": \"\", \"usn\": \"\", "
                       "\"result\": \"No IP/Port\"}]",
                       rows, strError));
    EXPECT_EQ(UnansweredRows(rows), (std::vector<size_t>{0}));
}

TEST(ResurveyReport, RefusesWhatIsNoReport) {
    for (const char* pszBad : {"", "{", "[{\"ip\": 1", "{\"results\": [{\"ip\": \"a\"}]} x",
                               "[{\"reason\": \"no such reason\"}]", "[{\"ip\": \"\\u12\"}]"}) {
        std::vector<ReportRow> rows;
        std::string strError;
        EXPECT_FALSE(ReadJsonReport(pszBad, rows, strError)) << pszBad;
        EXPECT_TRUE(rows.empty());
    }
}

/// A report whose rows hold a member nested nDepth deep in the row's object (three deep), the
/// rows themselves at depth two.
std::string NestedReport(size_t nDepth) {
    const size_t nArrays = nDepth - 3;
    return "{\"results\": [{\"ip\": \"h\", \"x\": " + std::string(nArrays, '[') +
           std::string(nArrays, ']') + ", \"result\": \"No response\"}]}";
}

TEST(ResurveyReport, NestingIsBounded) {
    std::vector<ReportRow> rows;
    std::string strError;
    ASSERT_TRUE(ReadJsonReport(NestedReport(kMaxJsonDepth), rows, strError)) << strError;
    EXPECT_EQ(UnansweredRows(rows), (std::vector<size_t>{0}));
    const std::string strDeeper = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    // A million levels of arrays or objects overflowed the stack of a recursive skip.
    std::string strObjects = "[{\"x\": ";
    for (int i = 0; i < 1000000; ++i) {
        strObjects += "{\"a\": ";
    }
    for (const std::string& strJson : {NestedReport(kMaxJsonDepth + 1),
                                       "{\"x\": " + std::string(1000000, '[') + "}", strObjects}) {
        EXPECT_FALSE(ReadJsonReport(strJson, rows, strError));
        EXPECT_EQ(strError, strDeeper);
        EXPECT_TRUE(rows.empty());
    }
}

TEST(ResurveyReport, OnlyARegularFileWithinTheCapIsRead) {
    ScratchDir dir;
    const std::string strFifo = dir / "fifo";
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    const std::string strReport = dir.Write("report.json", kReport);
    const std::string strLong = dir.Write("long.json", kReport);
    ASSERT_EQ(truncate(strLong.c_str(), static_cast<off_t>(kReportCapacity + 1)), 0);
    const struct {
        std::string strPath;
        std::string strError;  // empty: read
    } cases[] = {
        {strReport, ""},
        {strFifo, "not a regular file"},  // never waited for: no writer comes
        {"/dev/zero", "not a regular file"},
        {dir.Path(), "Is a directory"},
        {dir / "missing", "No such file or directory"},
        {strLong, "longer than " + std::to_string(kReportCapacity) + " bytes"},
    };
    for (const auto& c : cases) {
        std::vector<ReportRow> rows;
        std::string strError;
        EXPECT_EQ(ReadJsonReportFile(c.strPath, rows, strError), c.strError.empty()) << c.strPath;
        EXPECT_EQ(strError, c.strError) << c.strPath;
        EXPECT_EQ(rows.size(), c.strError.empty() ? 3u : 0u) << c.strPath;
    }
}

TEST(ResurveyReport, RowsOfOneAddressTakeTheListsDevicesInTurn) {
    std::vector<ReportRow> rows(3);
    for (ReportRow& row : rows) {
        row.strIP = L"10.0.0.9";
        row.strPort = L"80";
        row.strMac = L"report";
    }
    VCADeviceList list;
    ParseVCAList(L"10.0.0.9|80|first||1\n10.0.0.8|80|other||1\n10.0.0.9|80|second||0\n", L"id",
                 L"pw", list);
    VCADeviceList devices = ResurveyDevices(rows, {0, 1, 2}, list);
    std::vector<std::wstring> macs;
    for (const VCADevice& device : devices) {
        macs.push_back(device.strMac);
    }
    EXPECT_EQ(macs, (std::vector<std::wstring>{L"first", L"second", L"report"}));
    EXPECT_EQ(devices.front().nSecure, 1u);
    EXPECT_EQ(devices.back().nSecure, 0u) << "beyond the list's devices: plain HTTP";
}

TEST(ResurveyReport, DevicesComeFromTheListAndResultsMergeBack) {
    std::vector<ReportRow> rows;
    std::string strError;
    ASSERT_TRUE(ReadJsonReport(kReport, rows, strError));
    VCADeviceList list;
    ParseVCAList(L"10.0.0.1|80|m1|u1|0\n10.0.0.3|443|||1\n", L"id", L"pw", list);
    std::vector<size_t> indices = UnansweredRows(rows);
    VCADeviceList devices = ResurveyDevices(rows, indices, list);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices.front().strIP, L"10.0.0.2");
    EXPECT_EQ(devices.front().nSecure, 0u) << "not in the list: plain HTTP";
    EXPECT_EQ(devices.back().nSecure, 1u) << "the list's flag";
    ResultTable resurvey;
    for (const VCADevice& device : devices) {
        resurvey.AddRow(device);
    }
    resurvey.SetResult(0, L"NEW");
    resurvey.SetReason(0, {Reason::Ok, 200, false});
    resurvey.SetResult(1, kNoResponse);
    resurvey.SetReason(1, {Reason::TlsUntrusted, 0, false});
    MergeResurvey(rows, indices, resurvey);
    ResultTable merged = ToResultTable(rows);
    ASSERT_EQ(merged.RowCount(), 3);
    EXPECT_TRUE(merged.Rows()[0][kResultColumn] == L"LIC\r\n");
    EXPECT_TRUE(merged.Rows()[1][kResultColumn] == L"NEW");
    EXPECT_TRUE(merged.Rows()[1][2] == L"m\u00e9");
    EXPECT_EQ(merged.GetReason(2).reason, Reason::TlsUntrusted);
    EXPECT_TRUE(merged.IsHttps(2)) << "asked with the list's flag";
    EXPECT_FALSE(merged.AllAnswered());
}

/// A report row of the given result and reason.
ReportRow Row(const std::wstring& strResult, Reason reason, std::optional<bool> https = {}) {
    ReportRow row;
    row.strIP = L"10.0.0.1";
    row.strPort = L"80";
    row.strResult = strResult;
    row.reason.reason = reason;
    row.https = https;
    return row;
}

TEST(ResurveyRows, TheRowsWithoutALicenceAnswerOrThoseOfTheReasonsNamed) {
    const std::vector<ReportRow> rows = {
        Row(L"LIC", Reason::Ok),                          // 0
        Row(kNoLicense, Reason::Ok),                      // 1
        Row(kInvalidLogin, Reason::LoginRejected),        // 2
        Row(kNoResponse, Reason::ConnectionRefused),      // 3
        Row(kNoAddress, Reason::NoAddress),               // 4
        Row(kNotSurveyed, Reason::NotSurveyed),           // 5
        Row(L"LIC", Reason::Truncated),                   // 6: no whole answer
        Row(kNoLicense, Reason::HttpStatus),              // 7
        Row(kNotSurveyed, Reason::None),                  // 8: a report without reasons
        Row(kInvalidLogin, Reason::BasicWithheld),        // 9
        Row(kUnsupportedLogin, Reason::LoginUnsupported)  // 10
    };
    EXPECT_EQ(UnansweredRows(rows), (std::vector<size_t>{3, 4, 5, 6, 7, 8, 10}));
    const struct {
        std::vector<Reason> reasons;
        std::vector<size_t> expected;
    } cases[] = {
        {{Reason::LoginRejected}, {2}},
        {{Reason::BasicWithheld, Reason::ConnectionRefused}, {3, 9}},
        {{Reason::Ok}, {0, 1}},
        {{Reason::TlsUntrusted}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RowsWithReasons(rows, c.reasons), c.expected) << ReasonKey(c.reasons[0]);
    }
}

TEST(ResurveyRows, ADeviceNotInTheListKeepsTheReportsHttpsFlag) {
    const std::vector<ReportRow> rows = {Row(kNoResponse, Reason::ConnectTimeout, true),
                                         Row(kNoResponse, Reason::ConnectTimeout, false),
                                         Row(kNoResponse, Reason::ConnectTimeout)};
    VCADeviceList devices = ResurveyDevices(rows, {0, 1, 2}, VCADeviceList());
    std::vector<uint32_t> flags;
    for (const VCADevice& device : devices) {
        flags.push_back(device.nSecure);
    }
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 0, 0}));
}

}  // namespace
}  // namespace Corvane::Test
