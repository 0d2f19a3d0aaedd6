// corvane-cli with a device list of a million devices (about 60 MiB, within the whole-list cap of
// 64 MiB), every one on a loopback address (127.0.0.0/8) and a port that refuses connections:
// - the time from its start to its first result line (-v), which follows the list read and
//   parsed, the table's and the window's rows made and the first camera asked (refused at once),
//   against 2 s;
// - its peak memory (wait4) for the whole run, interrupted by SIGINT after that first result and
//   then writing the HTML, CSV and JSON reports and the table with every other row "not
//   surveyed", against 400 MiB.
// This program holds nothing large when it forks corvane-cli, so that the child's peak memory is
// its own.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "child_run.h"
#include "scratch_dir.h"

namespace {

constexpr int kDevices = 1000000;
constexpr double kPeakLimitMiB = 400;
constexpr double kLoadLimitSeconds = 2;

/// A socket bound to a free loopback port and never listening: connections to the port are
/// refused while it is open, and nothing else can listen there.
struct BoundPort {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t nPort = 0;

    BoundPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), nLength) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0) {
            nPort = ntohs(address.sin_port);
        }
    }
    ~BoundPort() { close(fd); }
    BoundPort(const BoundPort&) = delete;
    BoundPort& operator=(const BoundPort&) = delete;
};

/// Writes the list: device i on 127.x.y.z (i + 1 in the address's last three bytes), the port,
/// a MAC address and a serial number of its own.
bool WriteList(const std::string& strPath, uint16_t nPort) {
    FILE* pFile = fopen(strPath.c_str(), "w");
    if (pFile == nullptr) {
        return false;
    }
    for (int i = 0; i < kDevices; ++i) {
        const int n = i + 1;
        fprintf(pFile, "127.%d.%d.%d|%u|02:00:00:%02x:%02x:%02x|USN-%016d|0\n", n >> 16 & 0xFF,
                n >> 8 & 0xFF, n & 0xFF, nPort, n >> 16 & 0xFF, n >> 8 & 0xFF, n & 0xFF, i);
    }
    return fclose(pFile) == 0;
}

struct ListRun {
    double dFirstResultSeconds = 0;
    QuarnBench::ChildRun child;
};

/// Starts corvane-cli with stdout to /dev/null and stderr to a pipe; its pid, -1 when it could
/// not be started, and the pipe's reading end in fdErr.
pid_t StartCli(const std::vector<std::string>& args, int& fdErr) {
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& strArg : args) {
            argv.push_back(const_cast<char*>(strArg.c_str()));
        }
        argv.push_back(nullptr);
        const int fdNull = open("/dev/null", O_WRONLY);
        dup2(fdNull, STDOUT_FILENO);
        dup2(pipes[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipes[1]);
    fdErr = pipes[0];
    return pid;
}

/// Reads the pipe up to the end of its first line; false at its end without one.
bool ReadFirstLine(int fd) {
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') {
            return true;
        }
    }
    return false;
}

/// Runs corvane-cli over the list, interrupts it at its first result and measures it.
ListRun RunInterrupted(const QuarnTest::ScratchDir& dir, const std::string& strList) {
    const auto start = std::chrono::steady_clock::now();
    int fdErr = -1;
    const pid_t pid = StartCli({CORVANE_CLI_PATH, "--list", strList, "-v", "--html", dir / "r.html",
                                "--csv", dir / "r.csv", "--json", dir / "r.json", "admin", "admin"},
                               fdErr);
    ListRun run;
    if (pid < 0) {
        return run;
    }
    if (ReadFirstLine(fdErr)) {
        run.dFirstResultSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    kill(pid, SIGINT);
    char buffer[4096];
    while (read(fdErr, buffer, sizeof buffer) > 0) {
    }
    close(fdErr);
    run.child = QuarnBench::Reap(pid, start);
    return run;
}

void BM_MillionDeviceList(benchmark::State& state) {
    QuarnTest::ScratchDir dir;
    const BoundPort port;
    const std::string strList = dir / "VCAList.txt";
    struct stat info {};
    if (port.nPort == 0 || !WriteList(strList, port.nPort) || stat(strList.c_str(), &info) != 0) {
        state.SkipWithError("cannot write the list on a refusing loopback port");
        return;
    }
    ListRun run;
    for (auto _ : state) {
        run = RunInterrupted(dir, strList);
        state.SetIterationTime(run.child.dWallSeconds);
    }
    if (run.child.nExit != 128 + SIGINT || run.dFirstResultSeconds == 0) {
        state.SkipWithError("corvane-cli did not load the list and stop at the interrupt");
        return;
    }
    state.counters["list_MiB"] = static_cast<double>(info.st_size) / (1 << 20);
    state.counters["peak_MiB"] = run.child.dPeakMiB;
    state.counters["peak_limit_MiB"] = kPeakLimitMiB;
    state.counters["peak/limit"] = run.child.dPeakMiB / kPeakLimitMiB;
    state.counters["load_s"] = run.dFirstResultSeconds;
    state.counters["load_limit_s"] = kLoadLimitSeconds;
    state.counters["load/limit"] = run.dFirstResultSeconds / kLoadLimitSeconds;
}
BENCHMARK(BM_MillionDeviceList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
