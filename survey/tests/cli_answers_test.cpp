// corvane-cli's exit status against cameras whose answers came whole or not: an error page, a
// body cut short or one that a time limit ended shows what came, but it is no licence answer.

#include <gtest/gtest.h>

#include <string>

#include "camsim.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using CamSim::Answer;
using CamSim::CameraConfig;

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

}  // namespace
}  // namespace Corvane::Test
