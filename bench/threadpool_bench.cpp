// Task pool and task thread against a bare std::mutex + std::condition_variable + std::deque
// worker: latency from posting to the start of the work on an idle worker, and throughput of one
// million empty work items. The task pool runs callables (reference: a bare worker of
// std::function), the task thread runs heap-allocated tasks (reference: the same tasks through
// the bare worker).
//
// Every benchmark measures the library and its reference alternately in the same iteration, the
// order swapped from one measurement to the next, so that a change of the machine's load falls
// on both alike. The benchmark's time is the library's; counters: ref_ms or ref_us (the
// reference's figure in the unit of the time) and ratio = library / reference (the task pool's
// target for throughput is at most 1.3). Unless told otherwise the program repeats each benchmark
// 5 times and prints the median, minimum and maximum of the repetitions.
#include <benchmark/benchmark.h>

#include <quarn/threadpool.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_repeat.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kItems = 1000000;
constexpr int kLatencySamples = 200;

// The reference: one worker thread over a deque, woken by a condition variable. `Item` is a
// callable, or a heap-allocated `Quarn::Task` that the worker runs and deletes (the same work as
// a task thread's, so that only the queueing differs).
template <typename Item>
class BareWorker {
public:
    BareWorker() : m_thread([this] { Loop(); }) {}
    ~BareWorker() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    void Post(Item task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_cv.notify_one();
    }

private:
    void Loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_stop) {
                return;
            }
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            Run(task);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    static void Run(std::function<void()>& task) { task(); }
    static void Run(Quarn::Task* pTask) {
        pTask->Run();
        delete pTask;
    }

    std::deque<Item> m_tasks;
    bool m_stop = false;
    std::thread m_thread;
};

using BareCallableWorker = BareWorker<std::function<void()>>;
using BareTaskWorker = BareWorker<Quarn::Task*>;

// The posting interfaces of the four workers, as one call: Send(worker, flag) posts work that
// sets the flag, Send(worker) posts empty work.
void Send(BareCallableWorker& worker, std::atomic<bool>& flag) {
    worker.Post([&flag] { flag.store(true, std::memory_order_release); });
}
void Send(BareCallableWorker& worker) {
    worker.Post([] {});
}
void Send(Quarn::ThreadTaskPool& pool, std::atomic<bool>& flag) {
    pool.Post([&flag] { flag.store(true, std::memory_order_release); });
}
void Send(Quarn::ThreadTaskPool& pool) {
    pool.Post([] {});
}

class FlagTask : public Quarn::Task {
public:
    explicit FlagTask(std::atomic<bool>& flag) : m_flag(flag) {}
    void Run() override { m_flag.store(true, std::memory_order_release); }

private:
    std::atomic<bool>& m_flag;
};

class EmptyTask : public Quarn::Task {
public:
    void Run() override {}
};

void Send(BareTaskWorker& worker, std::atomic<bool>& flag) {
    worker.Post(new FlagTask(flag));
}
void Send(BareTaskWorker& worker) {
    worker.Post(new EmptyTask);
}
void Send(Quarn::TaskThread& worker, std::atomic<bool>& flag) {
    worker.Push(new FlagTask(flag));
}
void Send(Quarn::TaskThread& worker) {
    worker.Push(new EmptyTask);
}

// Workers in the state of being able to run work.
void Started(BareCallableWorker&) {}
void Started(BareTaskWorker&) {}
void Started(Quarn::ThreadTaskPool& pool) {
    pool.StartThread(0);
}
void Started(Quarn::TaskThread& worker) {
    worker.Start();
}

void WaitFor(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds from posting one item to an idle worker until it has started: the median of
// kLatencySamples posts, each after a pause that lets the worker fall asleep.
template <typename Worker>
double MeasureLatency() {
    Worker worker;
    Started(worker);
    std::vector<double> samples;
    std::atomic<bool> ran{false};
    for (int i = 0; i < kLatencySamples; ++i) {
        ran.store(false);
        std::this_thread::sleep_for(200us);
        const Clock::time_point start = Clock::now();
        Send(worker, ran);
        WaitFor(ran);
        samples.push_back(Seconds(start));
    }
    std::nth_element(samples.begin(), samples.begin() + kLatencySamples / 2, samples.end());
    return samples[kLatencySamples / 2];
}

// Seconds from the creation of a worker until the last of a million empty items and one more
// that sets a flag has run; the worker's teardown is not counted.
template <typename Worker>
double MeasureThroughput() {
    std::atomic<bool> done{false};
    const Clock::time_point start = Clock::now();
    Worker worker;
    Started(worker);
    for (int i = 0; i < kItems; ++i) {
        Send(worker);
    }
    Send(worker, done);
    WaitFor(done);
    return Seconds(start);
}

// Runs the library's and the reference's measurement once each per iteration, in the order
// opposite to the previous iteration's (across repetitions too). The library's seconds are the
// iteration's time; `scale` and `unit` give the reference's counter.
void Compare(benchmark::State& state, double (*measureLibrary)(), double (*measureReference)(),
             double scale, const char* unit) {
    static bool s_bReferenceFirst = true;
    double dLibrary = 0, dReference = 0;
    for (auto _ : state) {
        double dLib, dRef;
        if (s_bReferenceFirst) {
            dRef = measureReference();
            dLib = measureLibrary();
        } else {
            dLib = measureLibrary();
            dRef = measureReference();
        }
        s_bReferenceFirst = !s_bReferenceFirst;
        state.SetIterationTime(dLib);
        dLibrary += dLib;
        dReference += dRef;
    }
    state.counters[std::string("ref_") + unit] =
        dReference / static_cast<double>(state.iterations()) * scale;
    state.counters["ratio"] = dLibrary / dReference;
}

void BM_Latency_ThreadTaskPool(benchmark::State& state) {
    Compare(state, MeasureLatency<Quarn::ThreadTaskPool>, MeasureLatency<BareCallableWorker>, 1e6,
            "us");
}

void BM_Latency_TaskThread(benchmark::State& state) {
    Compare(state, MeasureLatency<Quarn::TaskThread>, MeasureLatency<BareTaskWorker>, 1e6, "us");
}

void BM_Throughput_ThreadTaskPool(benchmark::State& state) {
    Compare(state, MeasureThroughput<Quarn::ThreadTaskPool>, MeasureThroughput<BareCallableWorker>,
            1e3, "ms");
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Throughput_TaskThread(benchmark::State& state) {
    Compare(state, MeasureThroughput<Quarn::TaskThread>, MeasureThroughput<BareTaskWorker>, 1e3,
            "ms");
    state.SetItemsProcessed(state.iterations() * kItems);
}

// Over the repetitions: the median, minimum and maximum of the times and counters.
void Latency(benchmark::internal::Benchmark* pBenchmark) {
    pBenchmark->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
    pBenchmark->ComputeStatistics("min", QuarnBench::Min)
        ->ComputeStatistics("max", QuarnBench::Max);
    pBenchmark->DisplayAggregatesOnly();
}
void Throughput(benchmark::internal::Benchmark* pBenchmark) {
    pBenchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    pBenchmark->ComputeStatistics("min", QuarnBench::Min)
        ->ComputeStatistics("max", QuarnBench::Max);
    pBenchmark->DisplayAggregatesOnly();
}

}  // namespace

BENCHMARK(BM_Latency_ThreadTaskPool)->Apply(Latency);
BENCHMARK(BM_Latency_TaskThread)->Apply(Latency);
BENCHMARK(BM_Throughput_ThreadTaskPool)->Apply(Throughput);
BENCHMARK(BM_Throughput_TaskThread)->Apply(Throughput);

// Repeated unless the command line says how often.
int main(int argc, char** argv) {
    return QuarnBench::RunBenchmarks(argc, argv, {"--benchmark_repetitions=5"});
}
