// Tests of the task pool's forced stop against a worker held at its seam: woken for work, and not
// yet holding the queue's lock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "quarn/threadpool.h"
#include "threadpool_seam.h"
#include "waiting.h"

namespace {

using QuarnTest::Signal;

// Holds the pool's worker at the seam the first time it gets there, until released.
class SeamHold {
public:
    SeamHold() {
        s_pHold.store(this);
        Quarn::Impl::TaskPoolSeam::afterWait.store(&Hold);
    }
    ~SeamHold() {
        Quarn::Impl::TaskPoolSeam::afterWait.store(nullptr);
        s_pHold.store(nullptr);
    }
    SeamHold(const SeamHold&) = delete;
    SeamHold& operator=(const SeamHold&) = delete;

    bool WaitUntilHeld() const { return m_held.WaitFor(); }
    void Release() { m_release.Raise(); }

private:
    static void Hold() {
        SeamHold* pHold = s_pHold.exchange(nullptr);
        if (pHold == nullptr) {
            return;
        }
        pHold->m_held.Raise();
        pHold->m_release.WaitFor();
    }

    static inline std::atomic<SeamHold*> s_pHold{nullptr};
    Signal m_held;
    Signal m_release;
};

// A callable that counts its runs in `ran` and its destruction in `destroyed`.
std::function<void()> Counted(Signal& ran, Signal& destroyed) {
    std::shared_ptr<int> token(new int(0), [&destroyed](const int* p) {
        delete p;
        destroyed.Raise();
    });
    return [&ran, token] { ran.Raise(); };
}

// The worker woke for a callable and is held before it takes the queue; a forced stop with no
// time to wait comes meanwhile, and another callable is posted. Once the stop has returned the
// held worker must run neither (it ran the first of what it took after the stop, and a kill at its
// next stop check destroyed the rest unrun, so that a callable posted after the stop was lost),
// and the pool must run what is posted after a restart.
TEST(ThreadTaskPoolStopTest, AWorkerHeldBeforeItTakesTheQueueRunsNothingOnceTheStopHasReturned) {
    Signal ran, destroyed;
    Quarn::ThreadTaskPool pool;
    ASSERT_NE(pool.StartThread(0), 0);
    SeamHold hold;
    pool.Post(Counted(ran, destroyed));
    ASSERT_TRUE(hold.WaitUntilHeld());

    std::promise<pid_t> stopperTid;
    std::atomic<bool> bStopReturned{false};
    std::thread stopper([&] {
        stopperTid.set_value(gettid());
        pool.StopThread(0, 1);
        bStopReturned.store(true);
    });
    // The stop has either returned or waits for the worker.
    const pid_t nStopper = stopperTid.get_future().get();
    while (!bStopReturned.load() && QuarnTest::FutexWaitState(nStopper) != 1) {
        std::this_thread::yield();
    }
    pool.Post(Counted(ran, destroyed));
    hold.Release();
    stopper.join();
    EXPECT_TRUE(destroyed.WaitFor(2));
    EXPECT_EQ(ran.Count(), 0);

    std::promise<void> done;
    pool.Post([&done] { done.set_value(); });
    ASSERT_NE(pool.StartThread(0), 0);
    EXPECT_EQ(done.get_future().wait_for(QuarnTest::kPatience), std::future_status::ready);
}

}  // namespace
