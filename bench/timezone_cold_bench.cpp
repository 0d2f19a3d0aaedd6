// The first zone look-up of a fresh process: GetTimeZone next to the C library's first localtime_r
// (which reads the process's zone file). Each measurement runs this program again as a child
// that times its one first call and writes the time through a pipe, so nothing that an earlier
// call read or built is kept.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench_repeat.h"
#include "quarn/timezone.h"

namespace {

constexpr char kChildFlag[] = "--first-call";

/// The child's part: times `what` ("GetTimeZone" or "localtime_r") and prints the seconds.
int RunFirstCall(const char* what) {
    const auto start = std::chrono::steady_clock::now();
    if (std::strcmp(what, "GetTimeZone") == 0) {
        Quarn::TimeZone tz;
        benchmark::DoNotOptimize(Quarn::GetTimeZone(tz));
    } else {
        const time_t now = 0;
        tm local{};
        benchmark::DoNotOptimize(localtime_r(&now, &local));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.9f\n", elapsed.count());
    return 0;
}

/// Runs this program as a child for `what` and returns the seconds that it reports.
double FirstCallSeconds(const char* what) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl("/proc/self/exe", "/proc/self/exe", kChildFlag, what, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[64];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || text.empty()) {
        throw std::runtime_error("first-call child failed");
    }
    return std::strtod(text.c_str(), nullptr);
}

void FirstCall(benchmark::State& state, const char* what) {
    for (auto _ : state) {
        state.SetIterationTime(FirstCallSeconds(what));
    }
}

void BM_FirstGetTimeZone(benchmark::State& state) {
    FirstCall(state, "GetTimeZone");
}
BENCHMARK(BM_FirstGetTimeZone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_FirstLocaltime_r(benchmark::State& state) {
    FirstCall(state, "localtime_r");
}
BENCHMARK(BM_FirstLocaltime_r)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) {
        return RunFirstCall(argv[2]);
    }
    return QuarnBench::RunBenchmarks(argc, argv, {});
}
