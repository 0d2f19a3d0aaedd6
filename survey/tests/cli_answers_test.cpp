// corvane-cli's exit status against cameras whose answers came whole or not: an error page, a
// body cut short or one that a time limit ended shows what came, but it is no licence answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim.h"
#include "formats/json.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using CamSim::Answer;
using CamSim::Auth;
using CamSim::CameraConfig;
using CamSim::Tls;

CameraConfig Camera(Answer answer, int nStatus = 200, const std::string& strBody = "") {
    CameraConfig c;
    c.answer = answer;
    c.nStatus = nStatus;
    c.strBody = strBody;
    return c;
}

TEST(CliAnswers, OnlyWholeAnswersCountAsAnswered) {
    const struct {
        const char* pszName;
        CameraConfig camera;
        const char* pszMaxTime;
        const char* pszReason;
        int nExit;
    } cases[] = {
        {"licence", Camera(Answer::Licensed), "60", "ok", 0},
        {"no licence", Camera(Answer::NoLicense), "60", "ok", 0},
        {"wrong login", Camera(Answer::Custom, 401, "401 Unauthorized"), "60", "login-rejected", 1},
        {"status 404", Camera(Answer::Custom, 404, "gone"), "60", "http-status", 1},
        {"status 500 with a licence", Camera(Answer::Custom, 500, "VCA.Lc0.licenseinfo=X"), "60",
         "http-status", 1},
        {"body shorter than its length", Camera(Answer::ShortBody, 200, "VCA.Lc0.licenseinfo=L"),
         "60", "truncated", 1},
        {"chunk size that is no number", Camera(Answer::BadChunk, 200, "VCA.Lc0.licenseinfo=L"),
         "60", "truncated", 1},
        {"body ended by the total time", Camera(Answer::StallAfterHead, 200, "VCA.Lc0.lic"), "1",
         "total-timeout", 1},
    };
    CamSim::Fleet fleet(4);
    ScratchDir dir;
    for (const auto& c : cases) {
        size_t nCamera = fleet.Add(c.camera);
        std::string strList = dir.Write("list", fleet.ListLine(nCamera));
        ProgramRun run = RunProgram(
            dir, CORVANE_CLI_PATH,
            {"--list", strList, "--no-html", "--max-time", c.pszMaxTime, "admin", "admin"}, "",
            false, false);
        EXPECT_EQ(run.nExit, c.nExit) << c.pszName << "\n" << run.strErr;
        EXPECT_NE(run.strErr.find(std::string("reasons: 1 ") + c.pszReason + "\n"),
                  std::string::npos)
            << c.pszName << "\n"
            << run.strErr;
    }
}

/// The line of the table on stdout whose port is strPort.
std::string TableLine(const std::string& strTable, const std::string& strPort) {
    size_t nStart = strTable.find("  " + strPort + "  ");
    if (nStart == std::string::npos) {
        return "";
    }
    nStart = strTable.rfind('\n', nStart) + 1;
    return strTable.substr(nStart, strTable.find('\n', nStart) - nStart);
}

TEST(CliAnswers, EveryOutcomeHasItsTextAndReasonWhereUsersLook) {
    auto tls = [](Tls mode) {
        CameraConfig c = Camera(Answer::Licensed);
        c.tls = mode;
        return c;
    };
    auto basic = [] {
        CameraConfig c = Camera(Answer::Licensed);
        c.auth = Auth::Basic;
        return c;
    };
    const struct {
        const char* pszName;
        CameraConfig camera;
        const char* pszFlag;  // the list line's flag: "0" plain HTTP, "1" HTTPS
        std::vector<std::string> options;
        const char* pszID;
        const char* pszPW;
        const char* pszShown;   // the table's and the -v line's result
        const char* pszResult;  // the JSON report's result (exact)
        const char* pszReason;
    } cases[] = {
        {"licence",
         Camera(Answer::Licensed),
         "0",
         {},
         "admin",
         "admin",
         "VCA-FULL;channels=4;expiry=none",
         "VCA-FULL;channels=4;expiry=none\r\n",
         "ok"},
        {"no licence",
         Camera(Answer::NoLicense),
         "0",
         {},
         "admin",
         "admin",
         "No license",
         "No license",
         "ok"},
        {"wrong password",
         Camera(Answer::Licensed),
         "0",
         {},
         "admin",
         "wrong",
         "Invalid ID/PW",
         "Invalid ID/PW",
         "login-rejected"},
        {"refused",
         Camera(Answer::Closed),
         "0",
         {},
         "admin",
         "admin",
         "No response",
         "No response",
         "connection-refused"},
        {"untrusted certificate",
         tls(Tls::SelfSigned),
         "1",
         {},
         "admin",
         "admin",
         "No response",
         "No response",
         "tls-untrusted"},
        {"certificate for another name",
         tls(Tls::OtherName),
         "1",
         {"--cacert", "ca.pem"},
         "admin",
         "admin",
         "No response",
         "No response",
         "tls-host-mismatch"},
        {"HTTPS asked of a plain camera",
         Camera(Answer::Licensed),
         "1",
         {},
         "admin",
         "admin",
         "No response",
         "No response",
         "tls-handshake"},
        {"silent TLS handshake",
         Camera(Answer::Stall),
         "1",
         {"--connect-timeout", "0.5"},
         "admin",
         "admin",
         "No response",
         "No response",
         "connect-timeout"},
        {"reset after the challenge",
         Camera(Answer::ResetAfterChallenge),
         "0",
         {},
         "admin",
         "admin",
         "No response",
         "No response",
         "no-answer"},
        {"status 404",
         Camera(Answer::Custom, 404, "gone"),
         "0",
         {},
         "admin",
         "admin",
         "No license",
         "No license",
         "http-status"},
        {"body cut short",
         Camera(Answer::ShortBody, 200, "VCA.Lc0.licenseinfo=L"),
         "0",
         {},
         "admin",
         "admin",
         "L",
         "L",
         "truncated"},
        {"body ended by the total time",
         Camera(Answer::StallAfterHead, 200, "VCA."),
         "0",
         {"--max-time", "1"},
         "admin",
         "admin",
         "No license",
         "No license",
         "total-timeout"},
        {"Basic over plain HTTP",
         basic(),
         "0",
         {},
         "admin",
         "admin",
         "Login withheld",
         "Invalid ID/PW",
         "basic-withheld"},
        {"Basic for an ID with ':'",
         basic(),
         "0",
         {"--allow-basic-http"},
         "ad:min",
         "admin",
         "Login withheld",
         "Invalid ID/PW",
         "basic-colon-id"},
    };
    CamSim::Fleet fleet(4);
    ScratchDir dir;
    fleet.WriteCa(dir.Path() + "/ca.pem");
    for (const auto& c : cases) {
        size_t nCamera = fleet.Add(c.camera);
        const std::string strPort = std::to_string(fleet.Camera(nCamera).nPort);
        std::string strList =
            dir.Write("list", "127.0.0.1|" + strPort + "|m|u|" + c.pszFlag + "\n");
        std::vector<std::string> args = {"--list", strList, "--no-html", "-v", "--json", "r.json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {c.pszID, c.pszPW});
        ProgramRun run = RunProgram(dir, CORVANE_CLI_PATH, args, "", true, true);
        std::string strLine = TableLine(run.strOut, strPort);
        EXPECT_NE(strLine.find(std::string("  ") + c.pszShown + "  "), std::string::npos)
            << c.pszName << "\n"
            << run.strOut;
        EXPECT_TRUE(strLine.ends_with(std::string("  ") + c.pszReason)) << c.pszName << "\n"
                                                                        << run.strOut;
        EXPECT_NE(run.strErr.find("127.0.0.1," + strPort + "," + c.pszShown), std::string::npos)
            << c.pszName << "\n"
            << run.strErr;
        std::vector<ReportRow> rows;
        std::string strError;
        ASSERT_TRUE(ReadJsonReport(ReadFile(dir.Path() + "/r.json"), rows, strError))
            << c.pszName << ": " << strError;
        ASSERT_EQ(rows.size(), 1u) << c.pszName;
        EXPECT_EQ(rows[0].strResult, Quarn::utf8_to_tcs(c.pszResult)) << c.pszName;
        EXPECT_EQ(ReasonKey(rows[0].reason.reason), std::string(c.pszReason)) << c.pszName;
    }
}

TEST(CliAnswers, ListsWithoutAddressesHaveTheirReasons) {
    ScratchDir dir;
    std::string strList = dir.Write("list", "|80|m|u|0\n127.0.0.1|70000|m|u|0\n");
    ProgramRun run =
        RunProgram(dir, CORVANE_CLI_PATH,
                   {"--list", strList, "--no-html", "--jsonl", "-", "a", "b"}, "", true, true);
    EXPECT_NE(run.strOut.find("\"result\": \"No IP/Port\", \"reason\": \"no-address\""),
              std::string::npos)
        << run.strOut;
    EXPECT_NE(run.strOut.find("\"result\": \"No response\", \"reason\": \"invalid-address\""),
              std::string::npos)
        << run.strOut;
}

}  // namespace
}  // namespace Corvane::Test
