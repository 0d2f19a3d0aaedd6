// StartThread + StopThread of a trivial handler, next to std::thread create + join of the same
// trivial body.

#include <benchmark/benchmark.h>

#include <thread>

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
BENCHMARK(BM_StartStopThread)->UseRealTime();

void BM_StdThreadCreateJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::thread thread([] { benchmark::ClobberMemory(); });
        thread.join();
    }
}
BENCHMARK(BM_StdThreadCreateJoin)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
