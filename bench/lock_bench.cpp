// Event Set-to-Wait round trip between two threads, next to the same ping-pong built from a bare
// std::mutex and std::condition_variable. One iteration is one round trip: the main thread
// signals the partner and waits for its answer. Each benchmark gives its wall time and the CPU
// time of the whole process (both threads).

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench_repeat.h"
#include "quarn/lock.h"

namespace {

void BM_EventRoundTrip(benchmark::State& state) {
    Quarn::Event ping, pong;
    ping.Create(0, 0);
    pong.Create(0, 0);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.Wait(Quarn::kInfinite);
            if (stop.load()) {
                return;
            }
            pong.Set();
        }
    });
    for (auto _ : state) {
        ping.Set();
        pong.Wait(Quarn::kInfinite);
    }
    stop = true;
    ping.Set();
    partner.join();
}
BENCHMARK(BM_EventRoundTrip)->UseRealTime()->MeasureProcessCPUTime();

// The reference: one mutex, one condition variable per direction, a turn flag.
void BM_MutexCondvarRoundTrip(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable toPartner, toMain;
    bool bPartnersTurn = false;
    bool bStop = false;
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            toPartner.wait(lock, [&] { return bPartnersTurn || bStop; });
            if (bStop) {
                return;
            }
            bPartnersTurn = false;
            toMain.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        bPartnersTurn = true;
        toPartner.notify_one();
        toMain.wait(lock, [&] { return !bPartnersTurn; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        bStop = true;
    }
    toPartner.notify_one();
    partner.join();
}
BENCHMARK(BM_MutexCondvarRoundTrip)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

// Each time swings with where the scheduler puts the threads, up to several times over within a
// run: repeated 15 times with interleaved benchmarks unless the command line says otherwise, so
// that the median holds.
int main(int argc, char** argv) {
    return QuarnBench::RunBenchmarks(
        argc, argv, {"--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true"});
}
