// camsim: runs a fleet of simulated cameras on loopback, writes the matching VCAList.txt (and the
// test CA's certificate), then either serves until interrupted or runs a command against the
// fleet and exits with the command's status.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

int RunCommand(std::vector<char*> command) {
    command.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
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
            return RunCommand(opts.command);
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
