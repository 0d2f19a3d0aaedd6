// corvane-cli's terminal texts: what a camera sends reaches the table and the -v lines escaped
// (control characters, terminal escape sequences) and quoted where it holds the separator, while
// the JSON report keeps it exact.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim.h"
#include "formats/json.h"
#include "quarn/convert.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

TEST(CliDisplay, CameraTextIsEscapedAndQuotedOnTheTerminalAndExactInJson) {
    const struct {
        const char* pszName;
        std::string strLicence;  // the camera adds CR LF
        std::string strShown;    // the -v line's result field
    } cases[] = {
        {"plain", "LIC", "LIC"},
        {"separator", "A,B", "\"A,B\""},
        {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"colour sequence", "\x1b[31mRED\x1b[0m", "\\x1b[31mRED\\x1b[0m"},
        {"title sequence", "\x1b]0;owned\a", "\\x1b]0;owned\\x07"},
        {"eight-bit CSI",
         "\x9b"
         "2J",
         "\\x9b2J"},
        {"line ends inside", "A\r\nB\tC", "A\\r\\nB\\tC"},
        {"backspace over a comma", "X,\b\b", "\"X,\\x08\\x08\""},
    };
    CamSim::Fleet fleet(4);
    ScratchDir dir;
    for (const auto& c : cases) {
        CamSim::CameraConfig camera;
        camera.strLicence = c.strLicence;
        size_t nCamera = fleet.Add(camera);
        const std::string strPort = std::to_string(fleet.Camera(nCamera).nPort);
        std::string strList = dir.Write("list", fleet.ListLine(nCamera));
        ProgramRun run =
            RunProgram(dir, CORVANE_CLI_PATH,
                       {"--list", strList, "--no-html", "-v", "--json", "r.json", "admin", "admin"},
                       "", true, true);
        EXPECT_EQ(run.nExit, 0) << c.pszName << "\n" << run.strErr;
        EXPECT_NE(("\n" + run.strErr).find("\n127.0.0.1," + strPort + "," + c.strShown + "\n"),
                  std::string::npos)
            << c.pszName << "\n"
            << run.strErr;
        for (const std::string& strText : {run.strOut, run.strErr}) {
            EXPECT_EQ(strText.find_first_of(std::string("\x1b\a\b\x9b\t\r", 6)), std::string::npos)
                << c.pszName << ": a raw control character reached the terminal\n"
                << strText;
        }
        std::vector<ReportRow> rows;
        std::string strError;
        ASSERT_TRUE(ReadJsonReport(ReadFile(dir.Path() + "/r.json"), rows, strError))
            << c.pszName << ": " << strError;
        ASSERT_EQ(rows.size(), 1u);
        // The camera's bytes are Latin-1: each one character.
        std::wstring strExact;
        for (unsigned char b : c.strLicence + "\r\n") {
            strExact += static_cast<wchar_t>(b);
        }
        EXPECT_EQ(rows[0].strResult, strExact) << c.pszName;
    }
}

}  // namespace
}  // namespace Corvane::Test
