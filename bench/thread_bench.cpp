// StartThread + StopThread of a trivial handler, next to std::thread create + join of the same
// trivial body. Each benchmark gives its wall time and the CPU time of the whole process (the
// started thread's included).

#include <benchmark/benchmark.h>

#include <thread>

#include "bench_repeat.h"
#include "quarn/thread.h"

namespace {

class TrivialHandler : public Quarn::ThreadHandler {
public:
    unsigned int OnThreadHandlerEntry(Quarn::Thread& /*thread*/) override {
        benchmark::ClobberMemory();
        return 0;
    }
};

void BM_StartStopThread(benchmark::State& state) {
    TrivialHandler handler;
    Quarn::Thread thread;
    thread.SetThreadHandler(&handler);
    for (auto _ : state) {
        thread.StartThread(0);
        thread.StopThread(Quarn::kInfinite, 0);
    }
}
BENCHMARK(BM_StartStopThread)->UseRealTime()->MeasureProcessCPUTime();

void BM_StdThreadCreateJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::thread thread([] { benchmark::ClobberMemory(); });
        thread.join();
    }
}
BENCHMARK(BM_StdThreadCreateJoin)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

// Each time swings with where the scheduler puts the threads, up to several times over within a
// run: repeated 15 times with interleaved benchmarks unless the command line says otherwise, so
// that the median holds.
int main(int argc, char** argv) {
    return QuarnBench::RunBenchmarks(
        argc, argv, {"--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true"});
}
