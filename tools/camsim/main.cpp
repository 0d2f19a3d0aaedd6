// camsim: runs a fleet of simulated cameras on loopback, writes the matching VCAList.txt (and the
// test CA's certificate), then either serves until interrupted or runs a command against the
// fleet and exits with the command's status.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "camsim.h"

namespace {

const char* const kUsage =
    "usage: camsim --list FILE [--ca FILE] [--mixed N | --uniform N] [--delay MS]\n"
    "              [--user ID] [--password PW] [-- COMMAND [ARGS...]]\n"
    "  --mixed N    N cameras with mixed outcomes (default 36)\n"
    "  --uniform N  N licensed Digest cameras on 127.0.0.1\n"
    "  --delay MS   delay of every authenticated answer (uniform fleet)\n"
    "  --list FILE  where to write VCAList.txt for the fleet\n"
    "  --ca FILE    where to write the test CA certificate (PEM)\n"
    "Without a command, serves until SIGINT or SIGTERM.\n";

struct Options {
    std::string strList;
    std::string strCa;
    size_t nCount = 36;
    bool bUniform = false;
    long nDelayMs = 0;
    std::string strUser = "admin";
    std::string strPassword = "admin";
    std::vector<char*> command;
};

bool ParseCount(const char* psz, long nMax, long& nValue) {
    char* pEnd = nullptr;
    nValue = strtol(psz, &pEnd, 10);
    return *psz != '\0' && *pEnd == '\0' && nValue >= 0 && nValue <= nMax;
}

bool ParseArgs(int argc, char** argv, Options& opts) {
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (strArg == "--") {
            opts.command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const char* pszValue = argv[++i];
        long nValue = 0;
        if (strArg == "--list") {
            opts.strList = pszValue;
        } else if (strArg == "--ca") {
            opts.strCa = pszValue;
        } else if ((strArg == "--mixed" || strArg == "--uniform") &&
                   ParseCount(pszValue, 20000, nValue) && nValue > 0) {
            opts.nCount = static_cast<size_t>(nValue);
            opts.bUniform = strArg == "--uniform";
        } else if (strArg == "--delay" && ParseCount(pszValue, 600000, nValue)) {
            opts.nDelayMs = nValue;
        } else if (strArg == "--user") {
            opts.strUser = pszValue;
        } else if (strArg == "--password") {
            opts.strPassword = pszValue;
        } else {
            return false;
        }
    }
    return !opts.strList.empty();
}

std::vector<CamSim::CameraConfig> FleetConfig(const Options& opts) {
    if (!opts.bUniform) {
        return CamSim::MixedFleet(opts.nCount, opts.strUser, opts.strPassword);
    }
    std::vector<CamSim::CameraConfig> fleet(opts.nCount);
    for (size_t i = 0; i < fleet.size(); ++i) {
        fleet[i].strUser = opts.strUser;
        fleet[i].strPassword = opts.strPassword;
        fleet[i].delay = std::chrono::milliseconds(opts.nDelayMs);
        fleet[i].strUsn = "SN" + std::to_string(i);
    }
    return fleet;
}

/// Runs the command with the open-file limit that camsim was started with.
int RunCommand(std::vector<char*> command, const rlimit& files) {
    command.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setrlimit(RLIMIT_NOFILE, &files);
        execvp(command[0], command.data());
        fprintf(stderr, "camsim: cannot run %s: %s\n", command[0], strerror(errno));
        _exit(127);
    }
    int nStatus = 0;
    if (pid < 0 || waitpid(pid, &nStatus, 0) != pid) {
        fprintf(stderr, "camsim: cannot run %s\n", command[0]);
        return 127;
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

/// Descriptors a camera takes: its listening socket (its listener waits in poll, so no accept()
/// holds one in waiting).
constexpr rlim_t kFilesPerCamera = 1;
/// Descriptors a fleet takes besides: connections being served, standard streams, libraries.
constexpr rlim_t kSpareFiles = 128;

/// Raises the soft open-file limit to the hard limit, and the hard limit too where the cameras
/// need more and the process may raise it; false, with the reason, when the limit still cannot
/// hold nCameras.
bool RaiseFileLimit(size_t nCameras) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        fprintf(stderr, "camsim: cannot read the open-file limit: %s\n", strerror(errno));
        return false;
    }
    const rlim_t nNeeded = static_cast<rlim_t>(nCameras) * kFilesPerCamera + kSpareFiles;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < nNeeded) {
        rlimit needed{nNeeded, nNeeded};
        raised = setrlimit(RLIMIT_NOFILE, &needed) == 0 ? needed : raised;
    }
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        limit = raised;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < nNeeded) {
        fprintf(stderr,
                "camsim: %zu cameras need %llu open files (%llu a camera and %llu more), but the "
                "open-file limit is %llu (hard limit %llu); raise the hard limit (ulimit -Hn) or "
                "ask for fewer cameras\n",
                nCameras, static_cast<unsigned long long>(nNeeded),
                static_cast<unsigned long long>(kFilesPerCamera),
                static_cast<unsigned long long>(kSpareFiles),
                static_cast<unsigned long long>(limit.rlim_cur),
                static_cast<unsigned long long>(limit.rlim_max));
        return false;
    }
    return true;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

int main(int argc, char** argv) {
    Options opts;
    if (!ParseArgs(argc, argv, opts)) {
        fputs(kUsage, stderr);
        return 2;
    }
    // Block the stop signals before any thread exists, so that only sigwait takes them.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (!RaiseFileLimit(opts.nCount)) {
        return 1;
    }
    sigset_t set = StopSignals();
    if (opts.command.empty()) {
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    try {
        CamSim::Fleet fleet;
        for (const auto& config : FleetConfig(opts)) {
            fleet.Add(config);
        }
        fleet.WriteList(opts.strList);
        if (!opts.strCa.empty()) {
            fleet.WriteCa(opts.strCa);
        }
        if (!opts.command.empty()) {
            return RunCommand(opts.command, files);
        }
        printf("camsim: %zu cameras ready, list %s\n", fleet.Size(), opts.strList.c_str());
        fflush(stdout);
        int nSignal = 0;
        sigwait(&set, &nSignal);
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
