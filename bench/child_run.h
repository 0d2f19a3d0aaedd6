#pragma once

// Measured child processes for the benchmarks that run whole programs: a spawner forked while the
// benchmark is still small runs each program and reports its wall time, CPU time and peak memory
// (from wait4), and the open-file limit raised for fleets of simulated cameras.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_repeat.h"

namespace QuarnBench {

struct ChildRun {
    double dWallSeconds = 0;
    double dCpuSeconds = 0;
    double dPeakMiB = 0;
    int nExit = -1;
};

/// In a forked child: runs a program with stdout and stderr to /dev/null.
[[noreturn]] inline void ExecQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    const int fdNull = open("/dev/null", O_WRONLY);
    if (fdNull < 0 || dup2(fdNull, 1) < 0 || dup2(fdNull, 2) < 0) {
        _exit(127);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

/// The user and system CPU time of `usage`, in seconds.
inline double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Waits for a child started at `start` and measures it (nExit -1 when there was no child).
inline ChildRun Reap(pid_t pid, std::chrono::steady_clock::time_point start) {
    int nStatus = 0;
    rusage usage{};
    ChildRun run;
    if (pid < 0 || wait4(pid, &nStatus, 0, &usage) != pid) {
        return run;
    }
    run.dWallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.dCpuSeconds = CpuSeconds(usage);
    run.dPeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return run;
}

/// Writes all of `size` bytes; false when the pipe broke.
inline bool WriteAll(int fd, const void* pData, size_t nSize) {
    const auto* pBytes = static_cast<const char*>(pData);
    while (nSize > 0) {
        const ssize_t nWritten = write(fd, pBytes, nSize);
        if (nWritten <= 0) {
            return false;
        }
        pBytes += nWritten;
        nSize -= static_cast<size_t>(nWritten);
    }
    return true;
}

/// Reads all of `size` bytes; false at the end of the pipe.
inline bool ReadAll(int fd, void* pData, size_t nSize) {
    auto* pBytes = static_cast<char*>(pData);
    while (nSize > 0) {
        const ssize_t nRead = read(fd, pBytes, nSize);
        if (nRead <= 0) {
            return false;
        }
        pBytes += nRead;
        nSize -= static_cast<size_t>(nRead);
    }
    return true;
}

/// The process that starts every measured program: forked when this program starts, while it is
/// still small, since a forked child's peak memory starts from its parent's size (the fleets of
/// this process, and the heap that they leave behind, would count as the program's). It takes a
/// program's arguments on one pipe, runs the program and sends back its ChildRun on another.
class Spawner {
public:
    /// The one spawner; made by main before any benchmark runs.
    static Spawner& Get() {
        static Spawner spawner;
        return spawner;
    }

    /// Runs a program with stdout and stderr to /dev/null and measures it (nExit -1 when the
    /// spawner is gone).
    ChildRun Measure(const std::vector<std::string>& args) {
        std::string strArgs;
        for (const std::string& strArg : args) {
            strArgs.append(strArg).push_back('\0');
        }
        const uint64_t nSize = strArgs.size();
        ChildRun run;
        if (!WriteAll(m_fdRequests, &nSize, sizeof nSize) ||
            !WriteAll(m_fdRequests, strArgs.data(), strArgs.size()) ||
            !ReadAll(m_fdRuns, &run, sizeof run)) {
            return {};
        }
        return run;
    }

private:
    Spawner() {
        int requests[2] = {-1, -1};
        int runs[2] = {-1, -1};
        if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(runs, O_CLOEXEC) != 0) {
            return;
        }
        if (fork() == 0) {
            close(requests[1]);
            close(runs[0]);
            Serve(requests[0], runs[1]);
        }
        close(requests[0]);
        close(runs[1]);
        m_fdRequests = requests[1];
        m_fdRuns = runs[0];
    }

    /// The spawner's loop: one program per request until the requests' pipe closes with this
    /// program's end.
    [[noreturn]] static void Serve(int fdRequests, int fdRuns) {
        uint64_t nSize = 0;
        while (ReadAll(fdRequests, &nSize, sizeof nSize)) {
            std::string strArgs(nSize, '\0');
            if (!ReadAll(fdRequests, strArgs.data(), strArgs.size())) {
                break;
            }
            std::vector<std::string> args;
            for (size_t nStart = 0; nStart < strArgs.size();) {
                const size_t nEnd = strArgs.find('\0', nStart);
                args.push_back(strArgs.substr(nStart, nEnd - nStart));
                nStart = nEnd + 1;
            }
            const auto start = std::chrono::steady_clock::now();
            const pid_t pid = fork();
            if (pid == 0) {
                ExecQuietly(args);
            }
            const ChildRun run = Reap(pid, start);
            if (!WriteAll(fdRuns, &run, sizeof run)) {
                break;
            }
        }
        _exit(0);
    }

    int m_fdRequests = -1;
    int m_fdRuns = -1;
};

/// Runs a program through the spawner and measures it.
inline ChildRun Measure(const std::vector<std::string>& args) {
    return Spawner::Get().Measure(args);
}

/// The open-file limit raised to the hard limit while it lives: each simulated camera takes one
/// open file of this process.
class RaisedFileLimit {
public:
    RaisedFileLimit() {
        getrlimit(RLIMIT_NOFILE, &m_old);
        m_raised = {m_old.rlim_max, m_old.rlim_max};
        setrlimit(RLIMIT_NOFILE, &m_raised);
    }
    ~RaisedFileLimit() { setrlimit(RLIMIT_NOFILE, &m_old); }
    RaisedFileLimit(const RaisedFileLimit&) = delete;
    RaisedFileLimit& operator=(const RaisedFileLimit&) = delete;

    /// The largest fleet up to `nWanted` cameras that the limit holds beside `nSpare` other files
    /// (accepted connections, pipes, libraries).
    size_t Cameras(size_t nWanted, rlim_t nSpare) const {
        if (m_raised.rlim_max == RLIM_INFINITY || m_raised.rlim_max >= nWanted + nSpare) {
            return nWanted;
        }
        return static_cast<size_t>(m_raised.rlim_max > nSpare ? m_raised.rlim_max - nSpare : 0);
    }

private:
    rlimit m_old{};
    rlimit m_raised{};
};

/// The main of a benchmark program that measures children: forks the spawner, then runs the
/// benchmarks.
inline int RunWithSpawner(int argc, char** argv) {
    Spawner::Get();
    return RunBenchmarks(argc, argv, {});
}

}  // namespace QuarnBench
