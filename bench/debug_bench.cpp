// Debug-log lines per second from 1 and from 4 processes, next to the same appends made with
// bare system calls, measured in the same benchmark run.
//
// Every side formats a line of the same shape and length (the references with snprintf, the log
// with its prefix and the caller's message), each with the current time read from the clock, and
// appends it to a file in a private temporary directory. With 4 processes each writes its share at
// the same time into the same file.
//
// The reference appends as the log does and nothing more: it opens its file once with O_APPEND
// and writes each line in one call; with several processes each line's write holds a
// process-shared mutex, as the log's lines are serialised across processes. What the log does on
// top, the reference does not: before each line it asks its file's watch whether the file lost its
// name (epoll_wait without waiting) and, under the mutex, the file's size (lseek), for the ring's
// 20 MiB step and for a line that another writer left unfinished. Counters:
// log_ns_per_line and ref_ns_per_line (wall time per line over all processes), log_lines_per_s,
// and ratio = log / reference time per line (the target is at most 1.2).
//
// For information, a reference that opens the file, appends one line and closes it again for
// every line, with no order between the processes: bare_ns_per_line and bare_ratio = log / that.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "quarn/debug.h"
#include "scratch_dir.h"

namespace {

constexpr int kLinesPerProcess = 4000;

// The private directory that the debug log and the reference write into; TMPDIR points at it for
// the whole run.
const QuarnTest::ScratchDir& Dir() {
    static const QuarnTest::ScratchDir dir;
    static const bool pointed = ::setenv("TMPDIR", dir.Path().c_str(), 1) == 0;
    (void)pointed;
    return dir;
}

// A reference line, the current time in it read from the clock as the log reads it for its lines
// (in milliseconds).
int FormatLine(char (&line)[256], int i) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long milliseconds = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    return std::snprintf(line, sizeof line, "Lv%d:%lld %-30s(%5d) line %d of the benchmark: %s\r\n",
                         1, milliseconds, "debug_bench.cpp", 42, i, "some text");
}

void LogLines(int count) {
    for (int i = 0; i < count; ++i) {
        Quarn::OutputDebugLogA(1, "debug_bench.cpp", 42, "line %d of the benchmark: %s\n", i,
                               "some text");
    }
}

void BareLines(int count) {
    const std::string path = Dir().Path() + "/bare.txt";
    char line[256];
    for (int i = 0; i < count; ++i) {
        const int n = FormatLine(line, i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            continue;
        }
        benchmark::DoNotOptimize(::write(fd, line, static_cast<size_t>(n)));
        ::close(fd);
    }
}

// The reference's mutex for several processes, in memory shared with the processes that the
// benchmark forks; made before the first of them.
pthread_mutex_t& SharedMutex() {
    static pthread_mutex_t* const pMutex = [] {
        void* pMemory = ::mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                               MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (pMemory == MAP_FAILED) {
            std::abort();
        }
        auto* pShared = static_cast<pthread_mutex_t*>(pMemory);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutex_init(pShared, &attr);
        pthread_mutexattr_destroy(&attr);
        return pShared;
    }();
    return *pMutex;
}

// The file kept open with O_APPEND, each line in one write; `serialised`: each write under the
// shared mutex.
void AppendLines(int count, bool serialised) {
    const std::string path = Dir().Path() + "/reference.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    char line[256];
    for (int i = 0; i < count; ++i) {
        const int n = FormatLine(line, i);
        if (serialised) {
            pthread_mutex_lock(&SharedMutex());
        }
        benchmark::DoNotOptimize(::write(fd, line, static_cast<size_t>(n)));
        if (serialised) {
            pthread_mutex_unlock(&SharedMutex());
        }
    }
    ::close(fd);
}

void AppendLinesAlone(int count) {
    AppendLines(count, false);
}

void AppendLinesSerialised(int count) {
    AppendLines(count, true);
}

// Seconds for `processes` processes to write kLinesPerProcess lines each with `work`.
double RunBatch(int processes, void (*work)(int)) {
    const auto start = std::chrono::steady_clock::now();
    if (processes == 1) {
        work(kLinesPerProcess);
    } else {
        for (int p = 0; p < processes; ++p) {
            if (::fork() == 0) {
                work(kLinesPerProcess);
                ::_exit(0);
            }
        }
        while (::wait(nullptr) > 0) {
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DebugLogVsBareAppend(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    Dir();
    LogLines(1);  // the process's first line sets the log up; not measured
    SharedMutex();
    void (*const reference)(int) = processes == 1 ? AppendLinesAlone : AppendLinesSerialised;
    double logSeconds = 0;
    double refSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        logSeconds += RunBatch(processes, LogLines);
        refSeconds += RunBatch(processes, reference);
        bareSeconds += RunBatch(processes, BareLines);
    }
    const double lines = static_cast<double>(state.iterations()) * processes * kLinesPerProcess;
    state.counters["log_ns_per_line"] = logSeconds / lines * 1e9;
    state.counters["ref_ns_per_line"] = refSeconds / lines * 1e9;
    state.counters["log_lines_per_s"] = lines / logSeconds;
    state.counters["ref_lines_per_s"] = lines / refSeconds;
    state.counters["ratio"] = logSeconds / refSeconds;
    state.counters["bare_ns_per_line"] = bareSeconds / lines * 1e9;
    state.counters["bare_ratio"] = logSeconds / bareSeconds;
}

BENCHMARK(BM_DebugLogVsBareAppend)
    ->Arg(1)
    ->Arg(4)
    ->ArgName("processes")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
