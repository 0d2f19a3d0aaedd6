// camsim: runs a fleet of simulated cameras on loopback, writes the matching VCAList.txt (and the
// test CA's certificate), then either serves until interrupted or runs a command against the
// fleet and exits with the command's status.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "camsim.h"
#include "discovery.h"

namespace {

const char* const kUsage =
    "usage: camsim --list FILE [--ca FILE] [--mixed N | --uniform N] [--delay MS]\n"
    "              [--range A.B.C.D/P [--port P]] [--user ID] [--password PW]\n"
    "              [-- COMMAND [ARGS...]]\n"
    "       camsim --help\n"
    "  --mixed N    N cameras with mixed outcomes (default 36)\n"
    "  --uniform N  N licensed Digest cameras on 127.0.0.1, each on its own port\n"
    "  --delay MS   delay of every authenticated answer (uniform fleet)\n"
    "  --range A.B.C.D/P\n"
    "               one camera on each address of the range (inside 127.0.0.0/8), or on\n"
    "               its first N with --mixed N or --uniform N (up to 1048576), all on one\n"
    "               port and one listening socket: bound to the wildcard address on the\n"
    "               loopback device only (no privilege needed; nothing from another\n"
    "               interface reaches it), connections to an address outside the range\n"
    "               reset at once. Uniform: every camera alike. Mixed: the camera at\n"
    "               address A gets shape ((A * 2654435761 mod 2^32) >> 16) mod 12 of the\n"
    "               mixed fleet; a closed port's camera resets its connections instead\n"
    "  --port P     the range's port (default: any free one, written in the list)\n"
    "  --list FILE  where to write VCAList.txt for the fleet\n"
    "  --ca FILE    where to write the test CA certificate (PEM)\n"
    "Every connection is served by event loops and a delayed answer waits on a timer, so the\n"
    "fleet serves as many exchanges at once as its clients open, whatever the delay.\n"
    "Without a command, serves until SIGINT or SIGTERM.\n";

/// The most cameras on sockets of their own, and in a range.
constexpr long kMaxOwnSocketCameras = 20000;
constexpr long kMaxRangeCameras = 1L << 20;

struct Options {
    std::string strList;
    std::string strCa;
    size_t nCount = 36;
    bool bCounted = false;  // --mixed or --uniform given
    bool bUniform = false;
    std::string strRange;
    long nPort = 0;
    long nDelayMs = 0;
    std::string strUser = "admin";
    std::string strPassword = "admin";
    std::vector<char*> command;
    CamSim::DiscoverySettings discovery;
};

bool ParseCount(const char* psz, long nMax, long& nValue) {
    char* pEnd = nullptr;
    nValue = strtol(psz, &pEnd, 10);
    return *psz != '\0' && *pEnd == '\0' && nValue >= 0 && nValue <= nMax;
}

/// Reads the command line into opts; false, with the reason in strError, when it cannot be used.
bool ParseArgs(int argc, char** argv, Options& opts, std::string& strError) {
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (strArg == "--") {
            opts.command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) {
            strError = "option " + strArg + " needs a value";
            return false;
        }
        const char* pszValue = argv[++i];
        long nValue = 0;
        if (strArg == "--list") {
            opts.strList = pszValue;
        } else if (strArg == "--ca") {
            opts.strCa = pszValue;
        } else if ((strArg == "--mixed" || strArg == "--uniform") &&
                   ParseCount(pszValue, kMaxRangeCameras, nValue) && nValue > 0) {
            opts.nCount = static_cast<size_t>(nValue);
            opts.bCounted = true;
            opts.bUniform = strArg == "--uniform";
        } else if (strArg == "--range") {
            opts.strRange = pszValue;
        } else if (strArg == "--port" && ParseCount(pszValue, 65535, nValue)) {
            opts.nPort = nValue;
        } else if (strArg == "--delay" && ParseCount(pszValue, 600000, nValue)) {
            opts.nDelayMs = nValue;
        } else if (strArg == "--user") {
            opts.strUser = pszValue;
        } else if (strArg == "--password") {
            opts.strPassword = pszValue;
        } else if (CamSim::TakeDiscoveryOption(strArg, pszValue, opts.discovery)) {
        } else {
            strError = strArg + " " + pszValue + ": unknown option or invalid value";
            return false;
        }
    }
    if (opts.strList.empty()) {
        strError = "--list FILE is needed";
        return false;
    }
    return true;
}

/// Checks the counts against the range (read into pRange) or the cameras' own sockets; false,
/// with the reason on stderr, when they do not fit.
bool CheckFleet(Options& opts, CamSim::AddressRange* pRange) {
    if (pRange == nullptr) {
        if (opts.nPort != 0) {
            fputs("camsim: --port needs --range\n", stderr);
            return false;
        }
        if (opts.nCount > static_cast<size_t>(kMaxOwnSocketCameras)) {
            fprintf(stderr, "camsim: more than %ld cameras need --range\n", kMaxOwnSocketCameras);
            return false;
        }
        return true;
    }
    std::string strError;
    if (!CamSim::AddressRange::Parse(opts.strRange, *pRange, strError)) {
        fprintf(stderr, "camsim: --range: %s\n", strError.c_str());
        return false;
    }
    const size_t nRange = pRange->nSize;
    if (!opts.bCounted) {
        opts.nCount = std::min<size_t>(nRange, kMaxRangeCameras);
    }
    if (opts.nCount > nRange) {
        fprintf(stderr, "camsim: %zu cameras do not fit in %s (%zu addresses)\n", opts.nCount,
                opts.strRange.c_str(), nRange);
        return false;
    }
    return true;
}

std::vector<CamSim::CameraConfig> FleetConfig(const Options& opts,
                                              const CamSim::AddressRange* pRange) {
    if (!opts.bUniform) {
        return CamSim::MixedFleet(opts.nCount, opts.strUser, opts.strPassword, pRange);
    }
    return CamSim::UniformFleet(opts.nCount, opts.strUser, opts.strPassword,
                                std::chrono::milliseconds(opts.nDelayMs), pRange);
}

/// Starts the fleet's cameras: each on its own socket, or all on the range's.
void StartFleet(CamSim::Fleet& fleet, const Options& opts, const CamSim::AddressRange* pRange) {
    std::vector<CamSim::CameraConfig> configs = FleetConfig(opts, pRange);
    for (auto& config : configs) {
        config.bRecordRequests = false;  // nothing reads them, and a long run would pile them up
    }
    if (pRange != nullptr) {
        fleet.AddRange(*pRange, static_cast<uint16_t>(opts.nPort), configs);
        return;
    }
    for (const auto& config : configs) {
        fleet.Add(config);
    }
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

/// Descriptors a camera takes on its own socket: that socket (a range's cameras share one).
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
    const bool bHelp = argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0);
    std::string strError;
    if (bHelp || !ParseArgs(argc, argv, opts, strError)) {
        FILE* pOut = bHelp ? stdout : stderr;
        if (!bHelp) {
            fprintf(stderr, "camsim: %s\n", strError.c_str());
        }
        fputs(kUsage, pOut);
        fputs(CamSim::kDiscoveryUsage, pOut);
        return bHelp ? 0 : 2;
    }
    CamSim::AddressRange range;
    CamSim::AddressRange* pRange = opts.strRange.empty() ? nullptr : &range;
    if (!CheckFleet(opts, pRange)) {
        return 2;
    }
    // Block the stop signals before any thread exists, so that only sigwait takes them.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (!RaiseFileLimit(pRange != nullptr ? 1 : opts.nCount)) {
        return 1;
    }
    sigset_t set = StopSignals();
    if (opts.command.empty()) {
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    try {
        CamSim::Fleet fleet;
        StartFleet(fleet, opts, pRange);
        auto pDiscovery = CamSim::StartDiscovery(fleet, opts.discovery);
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
