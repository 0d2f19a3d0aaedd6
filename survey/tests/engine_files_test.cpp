// The event engine out of descriptors: an exchange that finds none for its socket has asked
// nothing; it waits for another exchange to end, and only when none is left in flight is it
// reported as the program's own failure. Each case runs in a child process whose open-file
// limit is lowered, so that the cameras' server (in this process) keeps its own descriptors.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <string>
#include <vector>

#include "camsim.h"
#include "multiexchange.h"
#include "quarn/convert.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

/// Fills the gaps between the open descriptors (with /dev/null), so that a new one gets a number
/// above them all; returns that number.
int FillDescriptorGaps() {
    int fdTop = -1;
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == nullptr) {
        return -1;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        fdTop = std::max(fdTop, atoi(pEntry->d_name));
    }
    closedir(pDir);
    for (;;) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fd > fdTop) {
            return fd;
        }
    }
}

/// Asks every camera of the fleet at once after one exchange to the first has readied the
/// engine, with nFree descriptors left beyond those open then; returns each camera's reason
/// key and result, a line each (in the child process, written to fdOut).
std::string AskWithFreeFiles(const CamSim::Fleet& fleet, size_t nFree) {
    std::vector<CameraQuery> queries;
    for (size_t i = 0; i < fleet.Size(); ++i) {
        const CamSim::CameraConfig& c = fleet.Camera(i);
        queries.push_back(
            {0, Quarn::utf8_to_tcs(c.strAddress), std::to_wstring(c.nPort), L"admin", L"admin"});
    }
    EventCounter batches;
    MultiExchange engine(QueryOptions(), queries.size(), [&batches] { batches.Add(); });
    if (!engine.Open() || !engine.Start({{0, queries.front()}}) || !batches.WaitFor(1, 30s)) {
        return "not ready";
    }
    engine.Take();
    int fdNext = FillDescriptorGaps();
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(fdNext) + nFree;
    if (fdNext < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return "no limit";
    }
    std::vector<std::pair<uint64_t, CameraQuery>> tagged;
    for (size_t i = 0; i < queries.size(); ++i) {
        tagged.emplace_back(i, queries[i]);
    }
    engine.Start(std::move(tagged));
    std::vector<std::string> lines(queries.size(), "none");
    size_t nCame = 0;
    for (size_t nBatches = 2; nCame < queries.size() && batches.WaitFor(nBatches, 30s);
         ++nBatches) {
        for (const MultiExchange::Finished& done : engine.Take()) {
            lines.at(done.nTag) = std::string(ReasonKey(done.outcome.reason.reason)) + " " +
                                  Quarn::tcs_to_utf8(done.outcome.strResult);
            ++nCame;
        }
    }
    std::string strText;
    for (const std::string& strLine : lines) {
        strText += strLine + "\n";
    }
    return strText;
}

/// AskWithFreeFiles in a child process: what it returned.
std::string InChild(const CamSim::Fleet& fleet, size_t nFree) {
    int fds[2];
    if (pipe(fds) != 0) {
        return "no pipe";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string strText = AskWithFreeFiles(fleet, nFree);
        ssize_t nWritten = write(fds[1], strText.data(), strText.size());
        _exit(nWritten == static_cast<ssize_t>(strText.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string strText;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        strText.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    EXPECT_EQ(WaitExit(pid), 0);
    return strText;
}

TEST(EventEngineFiles, AnExchangeWithoutADescriptorWaitsForAnotherToEnd) {
    CamSim::Fleet fleet(8);
    for (int i = 0; i < 6; ++i) {
        CamSim::CameraConfig camera;
        camera.strLicence = "LIC";
        camera.delay = 100ms;  // the first exchanges hold their sockets while the others wait
        fleet.Add(camera);
    }
    const struct {
        size_t nFree;
        const char* pszLine;  // every camera's
    } cases[] = {
        {2, "ok LIC\r\n"},
        {0, "local-resources No response"},  // none can run: nothing will free a descriptor
    };
    for (const auto& c : cases) {
        std::string strExpected;
        for (size_t i = 0; i < fleet.Size(); ++i) {
            strExpected += std::string(c.pszLine) + "\n";
        }
        EXPECT_EQ(InChild(fleet, c.nFree), strExpected) << c.nFree << " free";
    }
}

}  // namespace
}  // namespace Corvane::Test
