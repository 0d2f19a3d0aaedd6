// Task pool and task thread against a bare std::mutex + std::condition_variable + std::deque
// worker: latency from posting to the start of the work on an idle worker, and throughput of one
// million empty work items. The task pool runs callables (reference: Bare), the task thread runs
// heap-allocated tasks (reference: BareTasks, the same tasks through the bare worker). Each Quarn
// figure is printed next to its reference's figure from the same run.
#include <benchmark/benchmark.h>

#include <quarn/threadpool.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr int kItems = 1000000;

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
            if (m_stop)
                return;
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

void WaitFor(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_acquire))
        std::this_thread::yield();
}

// Posts one item per iteration to an idle worker and waits until it has started.
template <typename PostFn>
void MeasureLatency(benchmark::State& state, PostFn post) {
    std::atomic<bool> ran{false};
    for (auto _ : state) {
        state.PauseTiming();
        ran.store(false);
        std::this_thread::sleep_for(200us);  // let the worker fall asleep
        state.ResumeTiming();
        post(ran);
        WaitFor(ran);
    }
}

using BareCallableWorker = BareWorker<std::function<void()>>;
using BareTaskWorker = BareWorker<Quarn::Task*>;

void BM_Latency_Bare(benchmark::State& state) {
    BareCallableWorker worker;
    MeasureLatency(state, [&](std::atomic<bool>& ran) {
        worker.Post([&ran] { ran.store(true, std::memory_order_release); });
    });
}

void BM_Latency_ThreadTaskPool(benchmark::State& state) {
    Quarn::ThreadTaskPool pool;
    pool.StartThread(0);
    MeasureLatency(state, [&](std::atomic<bool>& ran) {
        pool.Post([&ran] { ran.store(true, std::memory_order_release); });
    });
}

void BM_Latency_BareTasks(benchmark::State& state) {
    BareTaskWorker worker;
    MeasureLatency(state, [&](std::atomic<bool>& ran) { worker.Post(new FlagTask(ran)); });
}

void BM_Latency_TaskThread(benchmark::State& state) {
    Quarn::TaskThread worker;
    worker.Start();
    MeasureLatency(state, [&](std::atomic<bool>& ran) { worker.Push(new FlagTask(ran)); });
}

// Posts a million empty items and waits for the last one.
void BM_Throughput_Bare(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<bool> done{false};
        BareCallableWorker worker;
        for (int i = 0; i < kItems; ++i)
            worker.Post([] {});
        worker.Post([&done] { done.store(true, std::memory_order_release); });
        WaitFor(done);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Throughput_ThreadTaskPool(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<bool> done{false};
        Quarn::ThreadTaskPool pool;
        pool.StartThread(0);
        for (int i = 0; i < kItems; ++i)
            pool.Post([] {});
        pool.Post([&done] { done.store(true, std::memory_order_release); });
        WaitFor(done);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Throughput_BareTasks(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<bool> done{false};
        BareTaskWorker worker;
        for (int i = 0; i < kItems; ++i)
            worker.Post(new EmptyTask);
        worker.Post(new FlagTask(done));
        WaitFor(done);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Throughput_TaskThread(benchmark::State& state) {
    for (auto _ : state) {
        std::atomic<bool> done{false};
        Quarn::TaskThread worker;
        worker.Start();
        for (int i = 0; i < kItems; ++i)
            worker.Push(new EmptyTask);
        worker.Push(new FlagTask(done));
        WaitFor(done);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

}  // namespace

BENCHMARK(BM_Latency_Bare)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_Latency_ThreadTaskPool)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_Latency_BareTasks)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_Latency_TaskThread)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_Throughput_Bare)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Throughput_ThreadTaskPool)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Throughput_BareTasks)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Throughput_TaskThread)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
