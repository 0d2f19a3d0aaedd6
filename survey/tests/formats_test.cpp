// The result formats that corvane-cli and the dialog write: CSV and JSON (a row's object and the
// whole report), and the JSON report read back as it was written.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fdio.h"
#include "formats/csv.h"
#include "formats/json.h"
#include "quarn/convert.h"
#include "results.h"
#include "resulttable.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

/// What fnWrite writes, through the replacing writer the front ends use.
std::string Written(const std::function<void(FdWriter&)>& fnWrite) {
    ScratchDir dir;
    const std::string strPath = dir / "out";
    // Zero means success. The writer works on a file descriptor, so the output goes to a file and
    // is read back for comparison.
    EXPECT_EQ(WriteFileReplacing(strPath, fnWrite), 0);
    return ReadFile(strPath);
}

/// A table of one row whose cells are all strText but the port, strPort.
ResultTable OneRow(const std::wstring& strText, const std::wstring& strPort = L"80",
                   ResultReason reason = {}, RowTiming timing = {}) {
    ResultTable table;
    // One text in four columns tests the quoting or escaping of each of them at once; the port is
    // apart because JSON treats it differently.
    table.AddRow({CellText(strText), CellText(strPort), CellText(strText), CellText(strText),
                  CellText(strText)},
                 reason, false, timing);
    return table;
}

/// 2025-01-02T03:04:05.678Z, and an exchange of 1.234 s.
constexpr RowTiming kTiming{1735787045678, 1234};

// A comma, a quote or a line end makes a field quoted, and a quote inside is doubled: say "hi"
// becomes "say ""hi""". Letters outside ASCII need no quotes and come out as UTF-8 bytes.
TEST(CsvFormat, FieldsAreQuotedWhereTheyMustBeAndWrittenInUtf8) {
    const struct {
        std::wstring strCell;
        std::string strField;
    } cases[] = {
        {L"plain", "plain"},
        {L"", ""},
        {L"a,b", "\"a,b\""},
        {L"say \"hi\"", "\"say \"\"hi\"\"\""},
        {L"two\r\nlines", "\"two\r\nlines\""},
        {L"lf\n", "\"lf\n\""},
        {L"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        // The same field is expected four times, around the port, which stays 80.
        const std::string& f = c.strField;
        EXPECT_EQ(Written([&](FdWriter& out) { WriteCsv(OneRow(c.strCell), out); }),
                  "IP,Port,Mac,USN,Result\r\n" + f + ",80," + f + "," + f + "," + f + "\r\n")
            << Quarn::tcs_to_utf8(c.strCell);
    }
}

// Values that are not set become empty fields: status 0, no insecure flag, no arrival time, no
// attempts. The number of commas stays the same, so the last case is a reason followed by five
// empty columns.
TEST(CsvFormat, ReasonColumns) {
    const struct {
        ResultReason reason;
        // In milliseconds: {1000, 3000, 3} is an arrival one second after the epoch, a duration
        // written as 3.000, and three attempts.
        RowTiming timing;
        std::string strColumns;
    } cases[] = {
        {{Reason::Ok, 200, false}, kTiming, ",ok,200,,2025-01-02T03:04:05.678Z,1.234,"},
        {{Reason::ConnectTimeout, 0, false},
         {1000, 3000, 3},
         ",connect-timeout,,,1970-01-01T00:00:01.000Z,3.000,3"},
        {{Reason::Ok, 200, true}, {}, ",ok,200,yes,,,"},
        {{Reason::NoAddress, 0, false}, {}, ",no-address,,,,,"},
    };
    for (const auto& c : cases) {
        // The last argument of WriteCsv turns on the six extra columns; the expected columns begin
        // with a comma because they follow the result field.
        EXPECT_EQ(Written([&](FdWriter& out) {
                      WriteCsv(OneRow(L"x", L"80", c.reason, c.timing), out, true);
                  }),
                  "IP,Port,Mac,USN,Result,Reason,Status,Insecure,Arrived,Duration,Attempts\r\nx,80,"
                  "x,x,x" +
                      c.strColumns + "\r\n")
            << c.strColumns;
    }
    // Without --reasons the columns stay the table's.
    EXPECT_EQ(Written([&](FdWriter& out) { WriteCsv(OneRow(L"x", L"80", {}, kTiming), out); }),
              "IP,Port,Mac,USN,Result\r\nx,80,x,x,x\r\n");
}

TEST(JsonFormat, RowObject) {
    const struct {
        std::wstring strText;
        std::wstring strPort;
        std::string strObject;
    } cases[] = {
        {L"a", L"80",
         "{\"ip\": \"a\", \"port\": 80, \"mac\": \"a\", \"usn\": \"a\", \"result\": \"a\", "
         "\"licence\": \"a\"}"},
        {L"q\"\\/\r\n\t\x01\u00e9", L"0",
         "{\"ip\": \"q\\\"\\\\/\\r\\n\\t\\u0001\xc3\xa9\", \"port\": 0, \"mac\": "
         "\"q\\\"\\\\/\\r\\n\\t\\u0001\xc3\xa9\", \"usn\": \"q\\\"\\\\/\\r\\n\\t\\u0001\xc3\xa9\", "
         "\"result\": \"q\\\"\\\\/\\r\\n\\t\\u0001\xc3\xa9\", "
         "\"licence\": \"q\\\"\\\\/\\r\\n\\t\\u0001\xc3\xa9\"}"},
    };
    for (const auto& c : cases) {
        ResultTable table = OneRow(c.strText, c.strPort);
        EXPECT_EQ(Written([&](FdWriter& out) { WriteJsonRow(table.Rows()[0], out); }), c.strObject);
    }
}

TEST(JsonFormat, LicenceMemberIsTheLicenceWithoutItsLineEnds) {
    // All line ends at the tail are dropped, while one in the middle is kept and escaped. A result
    // of just CR LF still has a licence member, though an empty one; an empty result has none,
    // like the four fixed results.
    const struct {
        std::wstring strResult;
        const char* pszLicence;  // null: no licence member
    } cases[] = {
        {L"LIC\r\n", "LIC"},       {L"LIC\r\n\r\n\n", "LIC"},
        {L"A\r\nB\n", "A\\r\\nB"}, {L"\r\n", ""},
        {L"LIC", "LIC"},           {kNoLicense, nullptr},
        {kInvalidLogin, nullptr},  {kNoResponse, nullptr},
        {kNotSurveyed, nullptr},   {L"", nullptr},
    };
    for (const auto& c : cases) {
        ResultTable table;
        table.AddRow(
            {CellText(L"h"), CellText(L"80"), CellText(L""), CellText(L""), CellText(c.strResult)},
            {});
        std::string strObject = Written([&](FdWriter& out) { WriteJsonRow(table.Rows()[0], out); });
        // The search begins at the comma, so the text from there to the end must be the licence
        // member and the closing brace, with nothing after it.
        size_t nLicence = strObject.find(", \"licence\": ");
        if (c.pszLicence == nullptr) {
            EXPECT_EQ(nLicence, std::string::npos) << strObject;
        } else {
            // If the member is missing, substr throws on npos, which also fails the test.
            EXPECT_EQ(strObject.substr(nLicence),
                      std::string(", \"licence\": \"") + c.pszLicence + "\"}")
                << strObject;
        }
    }
}

// A number is written for 0 to 65535 in plain form. Other text stays a string: 65536 is out of
// range, and 08 and +1 are not valid JSON numbers. Keeping the text means that a port reads back
// as it stood in the table.
TEST(JsonFormat, PortIsANumberOnlyWhereItIsOne) {
    const struct {
        std::wstring strPort;
        std::string strValue;
    } cases[] = {
        {L"80", "80"},           {L"0", "0"},       {L"65535", "65535"},
        {L"65536", "\"65536\""}, {L"08", "\"08\""}, {L"", "\"\""},
        {L"+1", "\"+1\""},       {L" 1", "\" 1\""}, {L"123456", "\"123456\""},
    };
    for (const auto& c : cases) {
        ResultTable table = OneRow(L"a", c.strPort);
        EXPECT_EQ(Written([&](FdWriter& out) { WriteJsonRow(table.Rows()[0], out); }),
                  "{\"ip\": \"a\", \"port\": " + c.strValue +
                      ", \"mac\": \"a\", \"usn\": \"a\", \"result\": \"a\", \"licence\": \"a\"}")
            << Quarn::tcs_to_utf8(c.strPort);
    }
}

TEST(JsonFormat, RowReasons) {
    // Unlike the CSV column, a status of 0 is written out here. The insecure member appears just
    // where it is true.
    const struct {
        ResultReason reason;
        std::string strMembers;
    } cases[] = {
        {{Reason::Ok, 200, false}, ", \"reason\": \"ok\", \"status\": 200"},
        {{Reason::ConnectFailed, 0, false}, ", \"reason\": \"connect-failed\", \"status\": 0"},
        {{Reason::Ok, 200, true}, ", \"reason\": \"ok\", \"status\": 200, \"insecure\": true"},
    };
    for (const auto& c : cases) {
        // A fixed result has no licence member, so the reason follows directly after the result.
        ResultTable table = OneRow(kNoLicense);
        EXPECT_EQ(Written([&](FdWriter& out) {
                      // The reason is passed by pointer; the two empty members leave out the other
                      // optional parts.
                      WriteJsonRow(table.Rows()[0], out, {&c.reason, {}, {}});
                  }),
                  "{\"ip\": \"No license\", \"port\": 80, \"mac\": \"No license\", \"usn\": \"No "
                  "license\", \"result\": \"No license\"" +
                      c.strMembers + "}");
    }
}

TEST(RowTimes, UtcTextReadsBack) {
    // The times cover padding and the calendar. 1 ms must give .001, and 951782400999 falls on the
    // leap day of 2000, which is a leap year although it ends a century.
    const struct {
        int64_t nMs;
        const char* pszText;
    } cases[] = {
        {kTiming.nArrivedMs, "2025-01-02T03:04:05.678Z"},
        {1, "1970-01-01T00:00:00.001Z"},
        {951782400999, "2000-02-29T00:00:00.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UtcText(c.nMs), c.pszText);
        int64_t nBack = 0;
        EXPECT_TRUE(ParseUtcText(c.pszText, nBack)) << c.pszText;
        EXPECT_EQ(nBack, c.nMs) << c.pszText;
    }
    // Parsing is strict: milliseconds are required, T must separate date and time, and nothing may
    // follow the Z.
    for (const char* pszBad : {"", "2025-01-02T03:04:05Z", "2025-01-02T03:04:05.678Zx",
                               "2025-01-02 03:04:05.678Z", "x"}) {
        int64_t nBack = 0;
        EXPECT_FALSE(ParseUtcText(pszBad, nBack)) << pszBad;
    }
    // Milliseconds become seconds with three decimals, so 5 needs zeros in front: 0.005.
    EXPECT_EQ(DurationText(1234), "1.234");
    EXPECT_EQ(DurationText(5), "0.005");
}

// Without rows the array is still there, and the file ends with a line feed.
TEST(JsonFormat, EmptyReport) {
    EXPECT_EQ(Written([](FdWriter& out) { WriteJson(ResultTable(), "2025-01-02T03:04:05Z", out); }),
              "{\"started\": \"2025-01-02T03:04:05Z\", \"results\": []}\n");
}

TEST(JsonFormat, ReportReadsBackAsItWasWritten) {
    ResultTable table;
    // This row holds what is hard to carry over: a character beyond 16 bits, quotes, a backslash,
    // line ends and a control character.
    table.AddRow({CellText(L"10.0.0.1"), CellText(L"80"), CellText(L"m\u00e9"),
                  CellText(L"u\U0001F600"), CellText(L"LIC \"x\"\\\r\n\x01")},
                 {Reason::Ok, 200, true}, true, kTiming);
    // This row leaves HTTPS and timing at their defaults and has a port that is written as a
    // string, so missing values and odd text must read back too.
    table.AddRow(
        {CellText(L"host"), CellText(L"08"), CellText(L""), CellText(L"u2"), CellText(kNoResponse)},
        {Reason::ConnectTimeout, 0, false});
    // An empty text means no re-survey, and then the member must be left out; with a time it must
    // be present, and the rows must read back the same.
    for (const char* pszResurveyed : {"", "2025-01-03T00:00:00Z"}) {
        std::string strJson = Written(
            [&](FdWriter& out) { WriteJson(table, "2025-01-02T03:04:05Z", out, pszResurveyed); });
        // Compares two truths: the member was found, and the text is not empty.
        EXPECT_EQ(strJson.find(std::string("\"resurveyed\": \"") + pszResurveyed + "\"") !=
                      std::string::npos,
                  *pszResurveyed != '\0')
            << strJson;
        std::vector<ReportRow> rows;
        std::string strError;
        std::string strStarted;
        ASSERT_TRUE(ReadJsonReport(strJson, rows, strError, &strStarted)) << strError << "\n"
                                                                          << strJson;
        EXPECT_EQ(strStarted, "2025-01-02T03:04:05Z");
        // An ASSERT, because the loop uses the same index for the table's rows.
        ASSERT_EQ(rows.size(), 2u);
        for (size_t i = 0; i < rows.size(); ++i) {
            const ResultRow& row = table.Rows()[i];
            EXPECT_EQ(rows[i].strIP, row[0].Wide());
            EXPECT_EQ(rows[i].strPort, row[1].Wide());
            EXPECT_EQ(rows[i].strMac, row[2].Wide());
            EXPECT_EQ(rows[i].strUSN, row[3].Wide());
            EXPECT_EQ(rows[i].strResult, row[4].Wide());
            ResultReason expected = table.GetReason(static_cast<int>(i));
            expected.bInsecure = false;  // not read back: a re-survey asks again anyway
            EXPECT_EQ(rows[i].reason, expected);
            EXPECT_EQ(rows[i].https, table.IsHttps(static_cast<int>(i)));
            EXPECT_EQ(rows[i].timing, table.GetTiming(static_cast<int>(i)));
        }
    }
}

}  // namespace
}  // namespace Corvane::Test
