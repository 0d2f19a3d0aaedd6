// Tests of the task pool.

#include "quarn/threadpool_boost.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "waiting.h"

namespace {

using namespace std::chrono_literals;
using Quarn::kInfinite;
using QuarnTest::kPatienceMs;

// The order in which work ran, shared by the worker and the test.
class Journal {
public:
    void Add(int n) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(n);
    }
    std::vector<int> Entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_entries;
};

// A one-shot gate: work blocks in Wait until the test opens it.
class Gate {
public:
    void Open() { m_promise.set_value(); }
    void Wait() { m_future.wait(); }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_future{m_promise.get_future().share()};
};

// A token whose destruction raises `destroyed`: held by a callable, it tells when the callable has
// been destroyed.
std::shared_ptr<int> Token(QuarnTest::Signal& destroyed) {
    return std::shared_ptr<int>(new int(0), [&destroyed](const int* p) {
        delete p;
        destroyed.Raise();
    });
}

// ---- ThreadTaskPool ---------------------------------------------------------------------------

TEST(ThreadTaskPoolTest, RunsCallablesPostedBeforeStartInOrder) {
    Journal journal;
    std::promise<void> done;
    Quarn::ThreadTaskPool pool;
    for (int i = 1; i <= 5; ++i) {
        pool.Post([&journal, i] { journal.Add(i); });
    }
    pool.Post([&done] { done.set_value(); });
    ASSERT_NE(pool.StartThread(0), 0);
    ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    EXPECT_EQ(journal.Entries(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(ThreadTaskPoolTest, StopLetsTheRunningCallableFinishAndDiscardsTheRest) {
    Journal journal;
    Gate started, release;
    Quarn::ThreadTaskPool pool;
    pool.Post([&] {
        started.Open();
        release.Wait();
        journal.Add(1);
    });
    pool.Post([&journal] { journal.Add(2); });
    ASSERT_NE(pool.StartThread(0), 0);
    started.Wait();
    auto stopped = std::async(std::launch::async, [&pool] { pool.StopThread(kInfinite, 0); });
    // The stop has been asked for; it cannot end while callable 1 runs.
    EXPECT_EQ(pool.IsStopThread(kPatienceMs), 1);
    EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout);
    release.Open();
    stopped.get();
    EXPECT_EQ(pool.IsThreadRunning(), 0);
    EXPECT_EQ(journal.Entries(), (std::vector<int>{1}));

    // The discarded callable is gone for good: a restart runs only what is posted anew.
    std::promise<void> done;
    pool.Post([&done] { done.set_value(); });
    ASSERT_NE(pool.StartThread(0), 0);
    ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    EXPECT_EQ(journal.Entries(), (std::vector<int>{1}));
}

TEST(ThreadTaskPoolTest, StopOnANeverStartedPoolEmptiesTheQueue) {
    Journal journal;
    std::promise<void> done;
    Quarn::ThreadTaskPool pool;
    pool.Post([&journal] { journal.Add(1); });
    pool.StopThread(0, 0);
    pool.Post([&done] { done.set_value(); });
    ASSERT_NE(pool.StartThread(0), 0);
    ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    EXPECT_TRUE(journal.Entries().empty());
}

// A discarded callable whose destruction posts to its own pool: the stop must not hold the queue
// while it destroys, and what was posted then runs after a new start.
TEST(ThreadTaskPoolTest, ACallableDiscardedByAStopMayPostWhileItIsDestroyed) {
    Journal journal;
    std::promise<void> done;
    Quarn::ThreadTaskPool pool;
    std::shared_ptr<int> token(new int(0), [&](const int* p) {
        delete p;
        pool.Post([&journal] { journal.Add(2); });
    });
    pool.Post([token, &journal] { journal.Add(1); });
    token.reset();
    auto stopped = std::async(std::launch::async, [&pool] { pool.StopThread(0, 0); });
    ASSERT_EQ(stopped.wait_for(QuarnTest::kPatience), std::future_status::ready);
    pool.Post([&done] { done.set_value(); });
    ASSERT_NE(pool.StartThread(0), 0);
    ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    EXPECT_EQ(journal.Entries(), (std::vector<int>{2}));
}

TEST(ThreadTaskPoolTest, CallablePostedFromACallableRunsAfterThoseAlreadyQueued) {
    Journal journal;
    std::promise<void> done;
    Quarn::ThreadTaskPool pool;
    pool.Post([&] {
        journal.Add(1);
        pool.Post([&] {
            journal.Add(3);
            done.set_value();
        });
    });
    pool.Post([&journal] { journal.Add(2); });
    ASSERT_NE(pool.StartThread(0), 0);
    ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    EXPECT_EQ(journal.Entries(), (std::vector<int>{1, 2, 3}));
}

TEST(ThreadTaskPoolTest, ThrowingAndEmptyCallablesDoNotStopTheWorker) {
    Journal journal;
    std::promise<void> done;
    Quarn::ThreadTaskPool pool;
    pool.Post([] { throw std::runtime_error("boom"); });
    pool.Post(boost::function<void()>());
    pool.Post([] { throw 42; });
    pool.Post([&] {
        journal.Add(1);
        done.set_value();
    });
    ASSERT_NE(pool.StartThread(0), 0);
    ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    EXPECT_EQ(journal.Entries(), (std::vector<int>{1}));
    EXPECT_NE(pool.IsThreadRunning(), 0);
}

TEST(ThreadTaskPoolTest, DestructionDestroysQueuedCallablesWithoutCallingThem) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::atomic<int> calls{0};
    Gate started, release;
    auto* pPool = new Quarn::ThreadTaskPool;
    pPool->Post([&] {
        started.Open();
        release.Wait();
    });
    pPool->Post([token, &calls] { ++calls; });
    token.reset();
    ASSERT_NE(pPool->StartThread(0), 0);
    started.Wait();
    EXPECT_FALSE(watch.expired());
    auto destroyed = std::async(std::launch::async, [pPool] { delete pPool; });
    // Released only once the destructor has asked for the stop, so that the worker cannot take
    // the second callable before it sees the request.
    EXPECT_EQ(pPool->IsStopThread(kPatienceMs), 1);
    release.Open();
    destroyed.get();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(calls.load(), 0);
}

// A forced stop ends the worker at the wait of the callable it runs; the callable is destroyed
// on the way out.
TEST(ThreadTaskPoolTest, AKillEndsTheRunningCallableAndDestroysIt) {
    // The token lives as long as the callable that holds it; the signal outlives both.
    auto destroyed = std::make_shared<QuarnTest::Signal>();
    std::shared_ptr<int> token(new int(0), [destroyed](const int* p) {
        delete p;
        destroyed->Raise();
    });
    Gate started;
    Quarn::ThreadTaskPool pool;
    pool.Post([token, &started] {
        Quarn::Event never;
        never.Create(1, 0);
        started.Open();
        never.Wait(kInfinite);
    });
    token.reset();
    ASSERT_NE(pool.StartThread(0), 0);
    started.Wait();
    pool.StopThread(30, 1);
    EXPECT_EQ(pool.IsThreadRunning(), 0);
    EXPECT_TRUE(destroyed->WaitFor());
}

// A stop that times out while the worker is held in a callable, away from any kill point, destroys
// the callables taken with it that have not begun, with a kill or without; the held one finishes
// and is destroyed when it returns. After the kill the pool may go at once: the worker, left to
// finish its callable, touches nothing of it.
TEST(ThreadTaskPoolTest, AStopThatTimesOutDestroysTheCallablesTakenBehindTheRunningOne) {
    for (const int nTerminate : {0, 1}) {
        SCOPED_TRACE(nTerminate);
        Journal journal;
        Gate started, release;
        QuarnTest::Signal destroyed;
        auto pPool = std::make_unique<Quarn::ThreadTaskPool>();
        pPool->Post([&, token = Token(destroyed)] {
            started.Open();
            release.Wait();
            journal.Add(1);
        });
        pPool->Post([&journal, token = Token(destroyed)] { journal.Add(2); });
        pPool->Post([&journal, token = Token(destroyed)] { journal.Add(3); });
        ASSERT_NE(pPool->StartThread(0), 0);  // takes all three in one batch
        started.Wait();
        pPool->StopThread(0, nTerminate);
        EXPECT_EQ(destroyed.Count(), 2);
        if (nTerminate) {
            pPool.reset();
        }
        release.Open();
        EXPECT_TRUE(destroyed.WaitFor(3));
        if (pPool) {
            pPool->StopThread(kPatienceMs, 0);
            EXPECT_EQ(pPool->IsThreadRunning(), 0);
        }
        EXPECT_EQ(journal.Entries(), (std::vector<int>{1}));
    }
}

// The destructor destroys the queued callables outside the queue: one whose destruction posts to
// the pool adds a callable, which goes too.
TEST(ThreadTaskPoolTest, DestructionAlsoDestroysWhatADestroyedCallablePosts) {
    QuarnTest::Signal destroyed;
    auto* pPool = new Quarn::ThreadTaskPool;
    std::shared_ptr<int> poster(new int(0), [&](const int* p) {
        delete p;
        pPool->Post([token = Token(destroyed)] {});
    });
    pPool->Post([poster] {});
    pPool->Post([] {});
    pPool->Post([] {});
    poster.reset();
    delete pPool;
    EXPECT_EQ(destroyed.Count(), 1);
}

// Made on the worker by a callable, a thread-local ExitMark raises `exited` as the worker thread
// ends, but not before the stopping thread has returned from the stop or sleeps in a wait (for the
// worker's end): a stop that returns while its worker still runs finds `exited` unraised.
struct ExitWatch {
    const pid_t nStopper = gettid();
    std::atomic<bool> bStopReturned{false};
    QuarnTest::Signal exited;
};

class ExitMark {
public:
    explicit ExitMark(ExitWatch& watch) : m_watch(watch) {}
    ~ExitMark() {
        while (!m_watch.bStopReturned.load() && QuarnTest::FutexWaitState(m_watch.nStopper) != 1) {
            std::this_thread::yield();
        }
        m_watch.exited.Raise();
    }
    ExitMark(const ExitMark&) = delete;
    ExitMark& operator=(const ExitMark&) = delete;

private:
    ExitWatch& m_watch;
};

// A forced stop with no time to wait finds an idle worker asleep in its wait for work. That worker
// must see the stop and end before the stop returns: a killed one would still be unwinding out of
// the pool's event when the pool is deleted.
TEST(ThreadTaskPoolTest, AForcedStopOfAnIdlePoolReturnsOnceItsWorkerHasEnded) {
    ExitWatch watch;
    QuarnTest::Signal ran;
    auto* pPool = new Quarn::ThreadTaskPool;
    pPool->Post([&] {
        thread_local ExitMark mark(watch);
        ran.Raise();
    });
    ASSERT_NE(pPool->StartThread(0), 0);
    ASSERT_TRUE(ran.WaitFor());
    ASSERT_TRUE(QuarnTest::WaitUntilBlocked(static_cast<pid_t>(pPool->GetThreadId())));
    pPool->StopThread(0, 1);
    const int nExited = watch.exited.Count();
    watch.bStopReturned.store(true);
    delete pPool;
    EXPECT_EQ(nExited, 1);
    EXPECT_TRUE(watch.exited.WaitFor());
}

// Once its one callable has run the worker idles, waking at its interval; it must see the stop
// there. The time-out only bounds a worker that never looks.
TEST(ThreadTaskPoolTest, IdlePoolNoticesAStopWithinItsWakeUpInterval) {
    std::promise<void> done;
    Quarn::ThreadTaskPool pool;
    pool.Post([&done] { done.set_value(); });
    ASSERT_NE(pool.StartThread(0), 0);
    ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    pool.StopThread(kPatienceMs, 0);
    EXPECT_EQ(pool.IsThreadRunning(), 0);
    EXPECT_EQ(pool.GetHandle(), nullptr);
}

// Several threads keep posting while the worker runs what they posted, so that the worker takes
// batch after batch from a queue that is filled at the same time (and lets the queue fill between
// batches): every callable runs once, and those of one thread in the order it posted them.
TEST(ThreadTaskPoolTest, CallablesPostedWhileTheWorkerRunsEachRunOnceInTheirThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    std::vector<std::vector<int>> runs(kThreads);  // only the worker appends
    std::promise<void> done;
    std::atomic<int> nLeft{kThreads * kPerThread};
    Quarn::ThreadTaskPool pool;
    ASSERT_NE(pool.StartThread(0), 0);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                pool.Post([&, t, i] {
                    runs[t].push_back(i);
                    if (nLeft.fetch_sub(1) == 1) {
                        done.set_value();
                    }
                });
            }
        });
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    pool.StopThread(kPatienceMs, 0);
    std::vector<int> expected(kPerThread);
    for (int i = 0; i < kPerThread; ++i) {
        expected[i] = i;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(runs[t], expected) << "thread " << t;
    }
}

// A stop while a thread keeps posting ends the worker: it looks for the stop also while it lets
// the queue fill. The time-out only bounds a worker that never looks.
TEST(ThreadTaskPoolTest, AStopIsSeenWhileAThreadKeepsPosting) {
    std::atomic<bool> bRan{false};
    std::atomic<bool> bPosting{true};
    Quarn::ThreadTaskPool pool;
    ASSERT_NE(pool.StartThread(0), 0);
    std::thread producer([&] {
        while (bPosting.load()) {
            pool.Post([&bRan] { bRan.store(true); });
        }
    });
    while (!bRan.load()) {
        std::this_thread::yield();
    }
    pool.StopThread(kPatienceMs, 0);
    EXPECT_EQ(pool.IsThreadRunning(), 0);
    bPosting.store(false);
    producer.join();
}

// ---- TaskThread -------------------------------------------------------------------------------

// A task that records its run and its deletion, and can hold the worker at a gate.
class RecordingTask : public Quarn::Task {
public:
    RecordingTask(int n, Journal& runs, QuarnTest::Signal& deleted, Gate* pHold = nullptr,
                  Gate* pStarted = nullptr)
        : m_n(n), m_runs(runs), m_deleted(deleted), m_pHold(pHold), m_pStarted(pStarted) {}
    ~RecordingTask() override { m_deleted.Raise(); }
    void Run() override {
        if (m_pStarted) {
            m_pStarted->Open();
        }
        if (m_pHold) {
            m_pHold->Wait();
        }
        m_runs.Add(m_n);
    }

private:
    int m_n;
    Journal& m_runs;
    QuarnTest::Signal& m_deleted;
    Gate* m_pHold;
    Gate* m_pStarted;
};

class SignalTask : public Quarn::Task {
public:
    explicit SignalTask(std::promise<void>& done) : m_done(done) {}
    void Run() override { m_done.set_value(); }

private:
    std::promise<void>& m_done;
};

class ThrowingTask : public Quarn::Task {
public:
    explicit ThrowingTask(QuarnTest::Signal& deleted) : m_deleted(deleted) {}
    ~ThrowingTask() override { m_deleted.Raise(); }
    void Run() override { throw std::logic_error("task failed"); }

private:
    QuarnTest::Signal& m_deleted;
};

class TaskThreadTest : public ::testing::Test {
protected:
    void RunAll(Quarn::TaskThread& worker) {
        std::promise<void> done;
        worker.Push(new SignalTask(done));
        worker.Start();
        ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
    }

    Journal m_runs;
    QuarnTest::Signal m_deleted;
};

TEST_F(TaskThreadTest, RunsTasksPushedBeforeStartInOrderAndDeletesThem) {
    Quarn::TaskThread worker;
    for (int i = 1; i <= 4; ++i) {
        worker.Push(new RecordingTask(i, m_runs, m_deleted));
    }
    worker.Push(nullptr);
    RunAll(worker);
    EXPECT_EQ(m_runs.Entries(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(m_deleted.Count(), 4);
}

TEST_F(TaskThreadTest, StopFinishesTheTakenBatchAndKeepsLaterPushesQueued) {
    Gate started, release;
    Quarn::TaskThread worker;
    worker.Push(new RecordingTask(1, m_runs, m_deleted, &release, &started));
    worker.Push(new RecordingTask(2, m_runs, m_deleted));
    worker.Push(new RecordingTask(3, m_runs, m_deleted));
    worker.Start();
    started.Wait();
    worker.Push(new RecordingTask(4, m_runs, m_deleted));
    auto stopped = std::async(std::launch::async, [&worker] { worker.Stop(); });
    // The stop has been asked for; it cannot end while task 1 runs.
    EXPECT_EQ(worker.IsStopThread(kPatienceMs), 1);
    EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout);
    release.Open();
    stopped.get();
    EXPECT_EQ(worker.IsThreadRunning(), 0);
    EXPECT_EQ(m_runs.Entries(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m_deleted.Count(), 3);

    RunAll(worker);
    EXPECT_EQ(m_runs.Entries(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(m_deleted.Count(), 4);
}

TEST_F(TaskThreadTest, ClearDeletesQueuedTasksWithoutRunningThem) {
    Quarn::TaskThread worker;
    worker.Push(new RecordingTask(1, m_runs, m_deleted));
    worker.Push(nullptr);
    worker.Push(new RecordingTask(2, m_runs, m_deleted));
    worker.Clear();
    EXPECT_EQ(m_deleted.Count(), 2);
    RunAll(worker);
    EXPECT_TRUE(m_runs.Entries().empty());
}

TEST_F(TaskThreadTest, StartOnARunningTaskThreadKeepsItsThread) {
    Quarn::TaskThread worker;
    RunAll(worker);
    const unsigned int id = worker.GetThreadId();
    RunAll(worker);
    EXPECT_EQ(worker.GetThreadId(), id);
    EXPECT_NE(worker.IsThreadRunning(), 0);
}

TEST_F(TaskThreadTest, ATaskMayPushIntoItsOwnTaskThread) {
    class Pusher : public Quarn::Task {
    public:
        Pusher(Quarn::TaskThread& worker, std::promise<void>& done)
            : m_worker(worker), m_done(done) {}
        void Run() override { m_worker.Push(new SignalTask(m_done)); }

    private:
        Quarn::TaskThread& m_worker;
        std::promise<void>& m_done;
    };
    std::promise<void> done;
    Quarn::TaskThread worker;
    worker.Push(new Pusher(worker, done));
    worker.Start();
    EXPECT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
}

TEST_F(TaskThreadTest, AThrowingTaskIsDeletedAndTheNextOneRuns) {
    Quarn::TaskThread worker;
    worker.Push(new ThrowingTask(m_deleted));
    worker.Push(new RecordingTask(1, m_runs, m_deleted));
    RunAll(worker);
    EXPECT_EQ(m_runs.Entries(), (std::vector<int>{1}));
    EXPECT_EQ(m_deleted.Count(), 2);
}

// A forced stop ends the worker at the wait of the task it runs; that task and the rest of its
// batch belong to the task thread and are deleted, the rest unrun.
TEST_F(TaskThreadTest, AKillInTheMiddleOfABatchDeletesItsTasks) {
    class BlockedTask : public Quarn::Task {
    public:
        BlockedTask(Gate& started, QuarnTest::Signal& deleted)
            : m_started(started), m_deleted(deleted) {}
        ~BlockedTask() override { m_deleted.Raise(); }
        void Run() override {
            Quarn::Event never;
            never.Create(1, 0);
            m_started.Open();
            never.Wait(kInfinite);
        }

    private:
        Gate& m_started;
        QuarnTest::Signal& m_deleted;
    };
    Gate started;
    Quarn::TaskThread worker;
    worker.Push(new BlockedTask(started, m_deleted));
    worker.Push(new RecordingTask(1, m_runs, m_deleted));
    worker.Start();
    started.Wait();
    worker.StopThread(30, 1);
    EXPECT_EQ(worker.IsThreadRunning(), 0);
    EXPECT_TRUE(m_deleted.WaitFor(2));
    EXPECT_EQ(m_deleted.Count(), 2);
    EXPECT_TRUE(m_runs.Entries().empty());
}

TEST_F(TaskThreadTest, DestroyingARunningTaskThreadDeletesQueuedTasksUnrun) {
    Gate started, release;
    auto* pWorker = new Quarn::TaskThread;
    pWorker->Push(new RecordingTask(1, m_runs, m_deleted, &release, &started));
    pWorker->Start();
    started.Wait();
    pWorker->Push(new RecordingTask(2, m_runs, m_deleted));
    auto destroyed = std::async(std::launch::async, [pWorker] { delete pWorker; });
    // The destructor has asked for the stop once the stop event is signalled; it cannot finish
    // before the held task is released.
    EXPECT_EQ(pWorker->IsStopThread(kPatienceMs), 1);
    release.Open();
    destroyed.get();
    EXPECT_EQ(m_runs.Entries(), (std::vector<int>{1}));
    EXPECT_EQ(m_deleted.Count(), 2);
}

// ---- Modern forms: any callable, owned tasks ---------------------------------------------------

// Posts `task` through the `boost::function` form or through the template.
template <class F>
void PostAs(Quarn::ThreadTaskPool& pool, bool bBoost, F task) {
    if (bBoost) {
        pool.Post(boost::function<void()>(std::move(task)));
    } else {
        pool.Post(std::move(task));
    }
}

TEST(ThreadTaskPoolModernTest, BothPostFormsRunTheSameCallablesTheSameWay) {
    for (const bool bBoost : {true, false}) {
        SCOPED_TRACE(bBoost ? "boost::function" : "template");
        Journal journal;
        std::promise<void> done;
        Quarn::ThreadTaskPool pool;
        PostAs(pool, bBoost, [&] { journal.Add(1); });
        PostAs(pool, bBoost, [] { throw std::runtime_error("boom"); });
        PostAs(pool, bBoost, [&] {
            journal.Add(2);
            PostAs(pool, bBoost, [&] {
                journal.Add(4);
                done.set_value();
            });
        });
        PostAs(pool, bBoost, std::function<void()>());  // empty: throws when called
        PostAs(pool, bBoost, [&] { journal.Add(3); });
        ASSERT_NE(pool.StartThread(0), 0);
        ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
        EXPECT_EQ(journal.Entries(), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_NE(pool.IsThreadRunning(), 0);
    }
}

// A callable whose move is not declared free of exceptions, which the queue holds on the heap.
class MayThrowWhenMoved {
public:
    MayThrowWhenMoved(std::shared_ptr<int> token, std::atomic<int>& runs)
        : m_token(std::move(token)), m_runs(&runs) {}
    MayThrowWhenMoved(const MayThrowWhenMoved&) = default;
    MayThrowWhenMoved(MayThrowWhenMoved&& other)  // NOLINT(performance-noexcept-move-constructor)
        : m_token(std::move(other.m_token)), m_runs(other.m_runs) {}
    void operator()() const { ++*m_runs; }

private:
    std::shared_ptr<int> m_token;
    std::atomic<int>* m_runs;
};

// Callables of every way the queue holds them, through both forms: small ones in place (in the
// `boost::function` form those of a bitwise copied target), a large one, one whose move may throw
// and one of a target with a destructor on the heap; so many that the queue's storage grows and
// moves what it holds. Each runs once and is destroyed once.
TEST(ThreadTaskPoolModernTest, EveryKindOfCallableRunsOnceAndIsDestroyedOnce) {
    constexpr int kRounds = 300;
    for (const bool bBoost : {true, false}) {
        SCOPED_TRACE(bBoost ? "boost::function" : "template");
        std::atomic<int> runs{0};
        QuarnTest::Signal destroyed;
        std::promise<void> done;
        {
            Quarn::ThreadTaskPool pool;
            ASSERT_NE(pool.StartThread(0), 0);
            for (int i = 0; i < kRounds; ++i) {
                PostAs(pool, bBoost, [&runs] { ++runs; });
                PostAs(pool, bBoost, [&runs, token = Token(destroyed)] { ++runs; });
                PostAs(pool, bBoost,
                       [&runs, token = Token(destroyed), padding = std::array<char, 96>{}] {
                           runs += 1 + padding[0];
                       });
                PostAs(pool, bBoost, MayThrowWhenMoved(Token(destroyed), runs));
            }
            PostAs(pool, bBoost, [&done] { done.set_value(); });
            ASSERT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
        }
        EXPECT_EQ(runs.load(), 4 * kRounds);
        EXPECT_EQ(destroyed.Count(), 3 * kRounds);
    }
}

TEST(ThreadTaskPoolModernTest, AMoveOnlyCallableRunsOnceAndIsDestroyedWithThePool) {
    QuarnTest::Signal destroyed;
    auto token = std::unique_ptr<int, std::function<void(int*)>>(new int(7), [&](int* p) {
        delete p;
        destroyed.Raise();
    });
    std::promise<int> seen;
    {
        Quarn::ThreadTaskPool pool;
        pool.Post([token = std::move(token), &seen] { seen.set_value(*token); });
        ASSERT_NE(pool.StartThread(0), 0);
        auto value = seen.get_future();
        ASSERT_EQ(value.wait_for(QuarnTest::kPatience), std::future_status::ready);
        EXPECT_EQ(value.get(), 7);
    }
    EXPECT_EQ(destroyed.Count(), 1);
}

TEST(ThreadTaskPoolModernTest, StopThreadForEmptiesTheQueueAsStopThreadDoes) {
    for (const bool bBoost : {true, false}) {
        SCOPED_TRACE(bBoost ? "boost::function" : "template");
        QuarnTest::Signal destroyed;
        std::atomic<int> calls{0};
        Quarn::ThreadTaskPool pool;
        PostAs(pool, bBoost, [token = Token(destroyed), &calls] { ++calls; });
        pool.StopThreadFor(0ms, false);  // never started: the pool's own stop empties the queue
        EXPECT_EQ(destroyed.Count(), 1);
        EXPECT_EQ(calls.load(), 0);
    }
}

TEST_F(TaskThreadTest, OwnedAndRawPushesRunInOrderAndDeleteTheirTasks) {
    Quarn::TaskThread worker;
    worker.Push(new RecordingTask(1, m_runs, m_deleted));
    worker.Push(std::make_unique<RecordingTask>(2, m_runs, m_deleted));
    worker.Push(std::unique_ptr<Quarn::Task>());
    worker.Push(new RecordingTask(3, m_runs, m_deleted));
    worker.Push(std::make_unique<RecordingTask>(4, m_runs, m_deleted));
    RunAll(worker);
    EXPECT_EQ(m_runs.Entries(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(m_deleted.Count(), 4);
}

TEST_F(TaskThreadTest, ClearDeletesOwnedPushesWithoutRunningThem) {
    Quarn::TaskThread worker;
    worker.Push(std::make_unique<RecordingTask>(1, m_runs, m_deleted));
    worker.Clear();
    EXPECT_EQ(m_deleted.Count(), 1);
    RunAll(worker);
    EXPECT_TRUE(m_runs.Entries().empty());
}

}  // namespace
