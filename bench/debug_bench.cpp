// Debug-log lines per second from 1 and from 4 processes, next to the bare cost of opening,
// appending one line to and closing a file per line, measured in the same benchmark run.
//
// Both sides format a line of the same shape and length (the reference with snprintf, the log
// with its prefix and the caller's message) and append it to a file in a private temporary
// directory; the reference opens with O_APPEND, writes and closes, nothing else. With 4
// processes each writes its share at the same time into the same file. Counters:
// log_ns_per_line and bare_ns_per_line (wall time per line over all processes), log_lines_per_s,
// and ratio = log / bare time per line (the target is at most 1.3).
//
// A third side shows the floor of a log whose lines all processes serialise: each line takes a
// named mutex, finds the end of a file kept open and appends the line there, nothing else
// (floor_ns_per_line, floor_ratio = floor / bare time per line). With one process at a time in
// the file, the seek and the whole write lie inside the lock, where the bare appends only wait
// for each other inside the kernel's write.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quarn/debug.h"
#include "quarn/lock.h"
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

int FormatLine(char (&line)[256], int i) {
    return std::snprintf(line, sizeof line, "Lv%d:%lld %-30s(%5d) line %d of the benchmark: %s\r\n",
                         1, 13000000000000LL + i, "debug_bench.cpp", 42, i, "some text");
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

// The mutex of the floor side, made before the processes fork.
Quarn::Mutex& FloorMutex() {
    static Quarn::Mutex mutex(L"quarn_debug_bench floor");
    return mutex;
}

void FloorLines(int count) {
    const std::string path = Dir().Path() + "/floor.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    char line[256];
    for (int i = 0; i < count; ++i) {
        const int n = FormatLine(line, i);
        const Quarn::MutexLocker lock(FloorMutex());
        benchmark::DoNotOptimize(::lseek(fd, 0, SEEK_END));
        benchmark::DoNotOptimize(::write(fd, line, static_cast<size_t>(n)));
    }
    ::close(fd);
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
    FloorMutex();
    double logSeconds = 0;
    double bareSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        logSeconds += RunBatch(processes, LogLines);
        bareSeconds += RunBatch(processes, BareLines);
        floorSeconds += RunBatch(processes, FloorLines);
    }
    const double lines = static_cast<double>(state.iterations()) * processes * kLinesPerProcess;
    state.counters["log_ns_per_line"] = logSeconds / lines * 1e9;
    state.counters["bare_ns_per_line"] = bareSeconds / lines * 1e9;
    state.counters["log_lines_per_s"] = lines / logSeconds;
    state.counters["bare_lines_per_s"] = lines / bareSeconds;
    state.counters["ratio"] = logSeconds / bareSeconds;
    state.counters["floor_ns_per_line"] = floorSeconds / lines * 1e9;
    state.counters["floor_ratio"] = floorSeconds / bareSeconds;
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
