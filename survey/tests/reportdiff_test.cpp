// What changed between two reports: pairs of reports with their exact changes, and the changes as
// JSON.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fdio.h"
#include "quarn/convert.h"
#include "reportdiff.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

/// A report row's JSON object.
std::string Row(const std::string& strAddress, const std::string& strUsn,
                const std::string& strResult, const std::string& strReason = "ok") {
    size_t nColon = strAddress.rfind(':');
    return "{\"ip\": \"" + strAddress.substr(0, nColon) +
           "\", \"port\": " + strAddress.substr(nColon + 1) + ", \"mac\": \"m\", \"usn\": \"" +
           strUsn + "\", \"result\": \"" + strResult + "\", \"reason\": \"" + strReason + "\"}";
}

std::vector<ReportRow> Rows(const std::vector<std::string>& objects) {
    std::string strJson = "{\"started\": \"s\", \"results\": [";
    for (size_t i = 0; i < objects.size(); ++i) {
        strJson += (i == 0 ? "" : ", ") + objects[i];
    }
    std::vector<ReportRow> rows;
    std::string strError;
    EXPECT_TRUE(ReadJsonReport(strJson + "]}", rows, strError)) << strError << strJson;
    return rows;
}

/// A change as "kind ip:port [old result -> new result]".
std::string Text(const ReportChange& change) {
    auto result = [](const std::optional<ReportRow>& row) {
        return row ? Quarn::tcs_to_utf8(row->strResult) : std::string("-");
    };
    return std::string(CameraChangeKey(change.change)) + " " +
           Quarn::tcs_to_utf8(change.Row().strIP) + ":" + Quarn::tcs_to_utf8(change.Row().strPort) +
           " [" + result(change.oldRow) + " -> " + result(change.newRow) + "]";
}

struct DiffCase {
    const char* pszName;
    std::vector<std::string> oldRows;
    std::vector<std::string> newRows;
    std::vector<std::string> changes;
};

void PrintTo(const DiffCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class ReportDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ReportDiff, GivesTheExactChanges) {
    const DiffCase& c = GetParam();
    std::vector<std::string> texts;
    for (const ReportChange& change : DiffReports(Rows(c.oldRows), Rows(c.newRows))) {
        texts.push_back(Text(change));
    }
    EXPECT_EQ(texts, c.changes);
}

const std::string kNoResponse = "No response";

INSTANTIATE_TEST_SUITE_P(
    Diff, ReportDiff,
    ::testing::Values(
        DiffCase{"SameReports",
                 {Row("10.0.0.1:80", "S1", "LIC\\r\\n"), Row("10.0.0.2:80", "", "No license"),
                  Row("10.0.0.3:80", "", kNoResponse, "connect-timeout")},
                 {Row("10.0.0.1:80", "S1", "LIC\\r\\n"), Row("10.0.0.2:80", "", "No license"),
                  Row("10.0.0.3:80", "", kNoResponse, "connection-refused")},
                 {}},
        DiffCase{"LineEndsOfALicenceAreNoChange",
                 {Row("10.0.0.1:80", "", "LIC\\r\\n")},
                 {Row("10.0.0.1:80", "", "LIC")},
                 {}},
        DiffCase{"LicencesGainedLostChanged",
                 {Row("10.0.0.1:80", "", "No license"), Row("10.0.0.2:80", "", "OLD"),
                  Row("10.0.0.3:80", "", "A")},
                 {Row("10.0.0.3:80", "", "B"), Row("10.0.0.2:80", "", "No license"),
                  Row("10.0.0.1:80", "", "NEW")},
                 {"gained 10.0.0.1:80 [No license -> NEW]", "lost 10.0.0.2:80 [OLD -> No license]",
                  "changed 10.0.0.3:80 [A -> B]"}},
        DiffCase{"CamerasNewAndGoneByAddressAndPort",
                 {Row("10.0.0.1:80", "", "A"), Row("10.0.0.2:80", "", "B")},
                 {Row("10.0.0.1:8080", "", "A"), Row("10.0.0.2:80", "", "B"),
                  Row("10.0.0.3:80", "", kNoResponse, "connect-timeout")},
                 {"new 10.0.0.1:8080 [- -> A]", "new 10.0.0.3:80 [- -> No response]",
                  "gone 10.0.0.1:80 [A -> -]"}},
        DiffCase{
            "FailingAndAnswering",
            {Row("10.0.0.1:80", "", "A"), Row("10.0.0.2:80", "", kNoResponse, "stalled"),
             Row("10.0.0.3:80", "", "No license"),
             Row("10.0.0.4:80", "", "Invalid ID/PW", "login-rejected")},
            {Row("10.0.0.1:80", "", "Invalid ID/PW", "login-rejected"),
             Row("10.0.0.2:80", "", "No license"),
             Row("10.0.0.3:80", "", "not surveyed", "not-surveyed"), Row("10.0.0.4:80", "", "A")},
            {"failing 10.0.0.1:80 [A -> Invalid ID/PW]",
             "failing 10.0.0.3:80 [No license -> not surveyed]",
             "answering 10.0.0.2:80 [No response -> No license]",
             "answering 10.0.0.4:80 [Invalid ID/PW -> A]"}},
        DiffCase{"ASerialOnOneSideOnlyIsTheSameCamera",
                 {Row("10.0.0.1:80", "", "A"), Row("10.0.0.2:80", "S2", "B")},
                 {Row("10.0.0.1:80", "S1", "A"), Row("10.0.0.2:80", "", "B")},
                 {}},
        DiffCase{"AnotherSerialAtTheAddressIsAnotherCamera",
                 {Row("10.0.0.1:80", "S1", "A")},
                 {Row("10.0.0.1:80", "S9", "A")},
                 {"new 10.0.0.1:80 [- -> A]", "gone 10.0.0.1:80 [A -> -]"}},
        DiffCase{"SharedAddressPairsBySerialFirst",
                 {Row("10.0.0.1:80", "S1", "A"), Row("10.0.0.1:80", "S2", "B"),
                  Row("10.0.0.1:80", "", "C")},
                 {Row("10.0.0.1:80", "", "C"), Row("10.0.0.1:80", "S2", "B"),
                  Row("10.0.0.1:80", "S1", "A2")},
                 {"changed 10.0.0.1:80 [A -> A2]"}},
        DiffCase{"InventoryColumnsAreReadPast",
                 {"{\"ip\": \"10.0.0.1\", \"port\": 80, \"mac\": \"\", \"usn\": \"\", \"result\": "
                  "\"A\", \"extra\": {\"Place\": \"hall\"}}"},
                 {"{\"ip\": \"10.0.0.1\", \"port\": 80, \"mac\": \"\", \"usn\": \"\", \"result\": "
                  "\"A\", \"extra\": {\"Place\": \"roof\"}}"},
                 {}},
        DiffCase{"EmptyReports", {}, {}, {}},
        DiffCase{
            "EverythingNew", {}, {Row("10.0.0.1:80", "", "A")}, {"new 10.0.0.1:80 [- -> A]"}}));

TEST(ReportDiff, ChangesAsJson) {
    std::vector<ReportRow> oldRows = Rows({Row("10.0.0.1:80", "S1", "A\\r\\n")});
    std::vector<ReportRow> newRows = Rows({Row("10.0.0.1:80", "", "B\\r\\n"),
                                           "{\"ip\": \"h\", \"port\": \"x\", \"mac\": \"\", "
                                           "\"usn\": \"\", \"result\": \"No IP/Port\"}"});
    ScratchDir dir;
    std::string strPath = dir.Path() + "/diff.json";
    ASSERT_EQ(WriteFileReplacing(strPath,
                                 [&](FdWriter& out) {
                                     WriteDiffJson(DiffReports(oldRows, newRows),
                                                   {"2027-01-01", "2027-02-01", 1, 2}, out);
                                 }),
              0);
    EXPECT_EQ(ReadFile(strPath),
              "{\"old\": {\"started\": \"2027-01-01\", \"cameras\": 1}, \"new\": {\"started\": "
              "\"2027-02-01\", \"cameras\": 2}, \"counts\": {\"gained\": 0, \"lost\": 0, "
              "\"changed\": 1, \"new\": 1, \"gone\": 0, \"failing\": 0, \"answering\": 0}, "
              "\"changes\": [\n"
              "  {\"change\": \"changed\", \"ip\": \"10.0.0.1\", \"port\": \"80\", \"usn\": "
              "\"S1\", \"old\": {\"ip\": \"10.0.0.1\", \"port\": 80, \"mac\": \"m\", \"usn\": "
              "\"S1\", \"result\": \"A\\r\\n\", \"licence\": \"A\", \"reason\": \"ok\", "
              "\"status\": 0}, \"new\": {\"ip\": \"10.0.0.1\", \"port\": 80, \"mac\": \"m\", "
              "\"usn\": \"\", \"result\": \"B\\r\\n\", \"licence\": \"B\", \"reason\": \"ok\", "
              "\"status\": 0}},\n"
              "  {\"change\": \"new\", \"ip\": \"h\", \"port\": \"x\", \"usn\": \"\", \"old\": "
              "null, \"new\": {\"ip\": \"h\", \"port\": \"x\", \"mac\": \"\", \"usn\": \"\", "
              "\"result\": \"No IP/Port\"}}\n"
              "]}\n");
}

}  // namespace
}  // namespace Corvane::Test
