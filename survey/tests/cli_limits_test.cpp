// corvane-cli under a small open-file limit: it runs as many exchanges at once as its
// descriptors hold, and no camera gets a result for a failure that was the program's own.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "camsim.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

/// Runs corvane-cli with args under an open-file limit of nFiles, soft and hard, set in the
/// child before the program starts (by the shell that then becomes it).
ProgramRun RunUnderFileLimit(const ScratchDir& dir, int nFiles,
                             const std::vector<std::string>& args) {
    std::vector<std::string> shellArgs = {
        "-c", "ulimit -n " + std::to_string(nFiles) + " && exec \"$0\" \"$@\"", CORVANE_CLI_PATH};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return RunProgram(dir, "/bin/sh", shellArgs, "", false, false);
}

TEST(CliLimits, EveryCameraIsAskedWhenTheOpenFileLimitIsSmall) {
    // Answers that take a while keep many exchanges open at once: 100 of them would need far
    // more than 64 descriptors.
    constexpr size_t kCameras = 100;
    CamSim::Fleet fleet(kCameras);
    for (size_t i = 0; i < kCameras; ++i) {
        CamSim::CameraConfig camera;
        camera.strLicence = "LIC" + std::to_string(i);
        camera.delay = 200ms;
        fleet.Add(camera);
    }
    ScratchDir dir;
    std::string strList = dir.Path() + "/list";
    fleet.WriteList(strList);
    ProgramRun run = RunUnderFileLimit(
        dir, 64,
        {"-j", "100", "--list", strList, "--no-html", "--csv", "-", "--reasons", "admin", "admin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("corvane-cli: warning: -j 100 lowered to "), std::string::npos)
        << run.strErr;
    for (size_t i = 0; i < kCameras; ++i) {
        std::string strRow = std::to_string(fleet.Camera(i).nPort) +
                             ",00:11:22:33:44:55,SN0,\"LIC" + std::to_string(i) + "\r\n\",ok,";
        EXPECT_NE(run.strOut.find(strRow), std::string::npos) << "camera " << i << run.strOut;
        EXPECT_EQ(fleet.Stats(i).nAnswered, 1) << "camera " << i;
    }
}

}  // namespace
}  // namespace Corvane::Test
