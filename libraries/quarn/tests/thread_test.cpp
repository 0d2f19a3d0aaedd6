#include "quarn/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "quarn/lock.h"

namespace {

using Quarn::kInfinite;
using Quarn::Thread;

// A handler whose body is a callable; counts its calls and answers the pre-start as told.
class FnHandler : public Quarn::ThreadHandler {
public:
    explicit FnHandler(std::function<unsigned int(Thread&)> body, int nPreStart = 1)
        : m_body(std::move(body)), m_nPreStart(nPreStart) {}

    int OnThreadHandlerPreStart(Thread& /*thread*/) override {
        ++preStarts;
        return m_nPreStart;
    }
    unsigned int OnThreadHandlerEntry(Thread& thread) override {
        ++entries;
        return m_body(thread);
    }

    std::atomic<int> preStarts{0};
    std::atomic<int> entries{0};

private:
    std::function<unsigned int(Thread&)> m_body;
    int m_nPreStart;
};

// Waits (bounded) until `flag` holds; the bound only keeps a broken build from hanging.
bool Eventually(const std::atomic<bool>& flag) {
    for (int i = 0; i < 5000 && !flag.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return flag.load();
}

void ExpectIdle(const Thread& thread) {
    EXPECT_EQ(thread.GetHandle(), nullptr);
    EXPECT_EQ(thread.GetStopThreadEvent(), nullptr);
    EXPECT_EQ(thread.IsThreadRunning(), 0);
}

// Sets a flag when destroyed: shows that a killed body's stack was unwound.
struct SetOnDestruction {
    std::atomic<bool>& flag;
    ~SetOnDestruction() { flag = true; }
};

TEST(ThreadTest, NeverStartedIsIdleAndStopReturnsAtOnce) {
    Thread thread;
    thread.StopThread(0, 0);
    thread.StopThread(kInfinite, 1);
    ExpectIdle(thread);
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_EQ(thread.IsStopThread(0), 0);
    EXPECT_EQ(thread.ResumeThread(), 0);
    thread.StopThreadEvent();
    EXPECT_EQ(thread.GetThreadPriority(), 0);
    Thread other;
    EXPECT_TRUE(thread == other);
}

TEST(ThreadTest, RunsTheHandlerBodyOnANewThreadWithItsThread) {
    std::atomic<unsigned int> bodyId{0};
    std::atomic<unsigned int> bodySeesId{0};
    Thread* pSeen = nullptr;
    FnHandler handler([&](Thread& thread) {
        pSeen = &thread;
        bodyId = Thread::GetCurThreadId();
        bodySeesId = thread.GetThreadId();
        return 7u;
    });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    const unsigned int nId = thread.GetThreadId();
    EXPECT_NE(nId, 0u);
    EXPECT_NE(nId, Thread::GetCurThreadId());
    thread.StopThread(kInfinite, 0);
    ExpectIdle(thread);
    EXPECT_EQ(handler.preStarts.load(), 1);
    EXPECT_EQ(handler.entries.load(), 1);
    EXPECT_EQ(pSeen, &thread);
    EXPECT_EQ(bodyId.load(), nId);
    EXPECT_EQ(bodySeesId.load(), nId);
    EXPECT_EQ(thread.GetThreadId(), nId);  // kept after the stop
}

TEST(ThreadTest, WithoutHandlerTheThreadRunsAnEmptyBody) {
    Thread thread;
    ASSERT_NE(thread.StartThread(0), 0);
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetHandle(), kInfinite), 1);
    thread.StopThread(0, 0);
    ExpectIdle(thread);
}

TEST(ThreadTest, HandlerRefusingThePreStartCreatesNothing) {
    FnHandler handler([](Thread&) { return 0u; }, 0);
    Thread thread;
    thread.SetThreadHandler(&handler);
    EXPECT_EQ(thread.StartThread(0), 0);
    ExpectIdle(thread);
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_EQ(handler.preStarts.load(), 1);
    EXPECT_EQ(handler.entries.load(), 0);
}

TEST(ThreadTest, SuspendedStartRunsTheBodyOnlyAfterResume) {
    FnHandler handler([](Thread&) { return 0u; });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(1), 0);
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetHandle(), 50), 0);
    EXPECT_EQ(handler.entries.load(), 0);
    EXPECT_EQ(thread.IsThreadRunning(), 1);
    EXPECT_EQ(thread.ResumeThread(), 1);
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetHandle(), kInfinite), 1);
    EXPECT_EQ(handler.entries.load(), 1);
    thread.StopThread(0, 0);
    ExpectIdle(thread);
}

TEST(ThreadTest, StoppingASuspendedThreadRunsItsBodyOnceWithTheStopRequested) {
    std::atomic<int> firstTest{-1};
    FnHandler handler([&](Thread& thread) {
        firstTest = thread.IsStopThread(0);
        return 0u;
    });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(1), 0);
    thread.StopThread(kInfinite, 0);
    ExpectIdle(thread);
    EXPECT_EQ(handler.entries.load(), 1);
    EXPECT_EQ(firstTest.load(), 1);
}

TEST(ThreadTest, BodyThatReturnedLeavesTheHandlesUntilStopped) {
    FnHandler handler([](Thread&) { return 0u; });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    ASSERT_EQ(Quarn::WaitForHandle(thread.GetHandle(), kInfinite), 1);
    EXPECT_EQ(thread.IsThreadRunning(), 0);
    EXPECT_EQ(thread.IsStopThread(0), 0);
    EXPECT_NE(thread.GetHandle(), nullptr);
    EXPECT_NE(thread.GetStopThreadEvent(), nullptr);
    thread.StopThread(0, 0);
    ExpectIdle(thread);
}

TEST(ThreadTest, StopRequestWakesABodyWaitingForIt) {
    FnHandler handler([](Thread& thread) { return thread.IsStopThread(kInfinite) ? 0u : 1u; });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    EXPECT_EQ(thread.IsStopThread(0), 0);
    thread.StopThreadEvent();
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetStopThreadEvent(), 0), 1);
    EXPECT_EQ(thread.IsStopThread(0), 1);
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetHandle(), kInfinite), 1);
    thread.StopThread(0, 0);
    ExpectIdle(thread);
}

// A body that ignores the stop request and spins until the test lets it go.
struct StubbornBody {
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    FnHandler handler{[this](Thread&) {
        while (!release.load())
            std::this_thread::yield();
        done = true;
        return 0u;
    }};
};

TEST(ThreadTest, StopWithoutTerminateLeavesAStubbornThreadRunning) {
    StubbornBody body;
    Thread thread;
    thread.SetThreadHandler(&body.handler);
    ASSERT_NE(thread.StartThread(0), 0);
    thread.StopThread(30, 0);
    EXPECT_EQ(thread.IsThreadRunning(), 1);
    EXPECT_NE(thread.GetHandle(), nullptr);
    EXPECT_EQ(thread.IsStopThread(0), 1);  // stopping
    body.release = true;
    thread.StopThread(kInfinite, 0);
    ExpectIdle(thread);
    EXPECT_TRUE(body.done.load());
}

TEST(ThreadTest, KillAbandonsABodyThatNeverReachesAKillPoint) {
    StubbornBody body;
    {
        Thread thread;
        thread.SetThreadHandler(&body.handler);
        ASSERT_NE(thread.StartThread(0), 0);
        thread.StopThread(30, 1);
        ExpectIdle(thread);
    }
    // The abandoned thread runs on, detached, and ends by itself.
    body.release = true;
    EXPECT_TRUE(Eventually(body.done));
}

// The kill points: a body blocked in each of the library's waits ends at a forced stop, its
// stack unwound (its locker released the Cs), and the thread can be started again.
TEST(ThreadTest, KillEndsABodyAtEachKillPoint) {
    Quarn::Event never;
    ASSERT_EQ(never.Create(1, 0), 1);
    const std::wstring strName = L"thread test " + std::to_wstring(getpid());
    Quarn::Event namedNever;
    ASSERT_EQ(namedNever.Create(1, 0, strName.c_str()), 1);
    const struct {
        const char* name;
        std::function<void(Thread&)> wait;
    } cases[] = {
        {"SleepThread", [](Thread&) { Thread::SleepThread(kInfinite); }},
        {"SleepThread loop",
         [](Thread&) {
             for (;;)
                 Thread::SleepThread(5);
         }},
        {"IsStopThread ignored",
         [](Thread& thread) {
             for (;;)
                 thread.IsStopThread(5);
         }},
        {"Event::Wait", [&](Thread&) { never.Wait(kInfinite); }},
        {"named Event::Wait", [&](Thread&) { namedNever.Wait(kInfinite); }},
        {"WaitForHandle", [&](Thread&) { Quarn::WaitForHandle(never.GetHandle(), kInfinite); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Quarn::Cs cs;
        std::atomic<bool> unwound{false};
        std::atomic<bool> reachedEnd{false};
        FnHandler handler([&](Thread& thread) {
            const SetOnDestruction guard{unwound};
            const Quarn::CsLocker lock(cs);
            c.wait(thread);
            reachedEnd = true;
            return 0u;
        });
        Thread thread;
        thread.SetThreadHandler(&handler);
        ASSERT_NE(thread.StartThread(0), 0);
        thread.StopThread(30, 1);
        ExpectIdle(thread);
        EXPECT_TRUE(Eventually(unwound));
        EXPECT_FALSE(reachedEnd.load());
        EXPECT_NE(cs.TryLock(), 0);
        cs.Unlock();
        unwound = false;
        ASSERT_NE(thread.StartThread(0), 0);
        thread.StopThread(30, 1);
        ExpectIdle(thread);
        EXPECT_TRUE(Eventually(unwound));
        EXPECT_EQ(handler.entries.load(), 2);
    }
}

TEST(ThreadTest, RestartStopsThePreviousThreadFirst) {
    std::atomic<int> stoppedBodies{0};
    FnHandler handler([&](Thread& thread) {
        thread.IsStopThread(kInfinite);
        ++stoppedBodies;
        return 0u;
    });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    const unsigned int nFirst = thread.GetThreadId();
    ASSERT_NE(thread.StartThread(0), 0);
    EXPECT_EQ(stoppedBodies.load(), 1);
    EXPECT_NE(thread.GetThreadId(), nFirst);
    EXPECT_EQ(thread.IsStopThread(0), 0);  // a fresh stop event
    thread.StopThread(kInfinite, 0);
    EXPECT_EQ(stoppedBodies.load(), 2);
}

TEST(ThreadTest, DestructorWaitsForTheBody) {
    std::atomic<bool> done{false};
    FnHandler handler([&](Thread& thread) {
        thread.IsStopThread(kInfinite);
        Thread::SleepThread(30);
        done = true;
        return 0u;
    });
    {
        Thread thread;
        thread.SetThreadHandler(&handler);
        ASSERT_NE(thread.StartThread(0), 0);
    }
    EXPECT_TRUE(done.load());
}

class CountingThread : public Thread {
public:
    std::atomic<int> entries{0};

protected:
    unsigned int OnThreadEntry() override {
        ++entries;
        return 0;
    }
};

TEST(ThreadTest, DerivedEntryReplacesTheHandlerBodyButNotItsPreStart) {
    FnHandler handler([](Thread&) { return 0u; });
    CountingThread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    thread.StopThread(kInfinite, 0);
    EXPECT_EQ(thread.entries.load(), 1);
    EXPECT_EQ(handler.preStarts.load(), 1);
    EXPECT_EQ(handler.entries.load(), 0);
}

int NiceOf(unsigned int nThreadId) {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(nThreadId));
}

// Lowering the priority needs no privilege; each case gets a fresh thread.
TEST(ThreadTest, PriorityIsStoredAndAppliedAsNiceValue) {
    const struct {
        int nPriority;
        int nNice;
    } cases[] = {{-1, 5}, {-2, 10}, {-15, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPriority);
        FnHandler handler([](Thread& thread) { return thread.IsStopThread(kInfinite) ? 0u : 1u; });
        Thread thread;
        thread.SetThreadHandler(&handler);
        thread.SetThreadPriority(c.nPriority);
        EXPECT_EQ(thread.GetThreadPriority(), c.nPriority);
        ASSERT_NE(thread.StartThread(0), 0);
        EXPECT_EQ(NiceOf(thread.GetThreadId()), c.nNice);
        EXPECT_EQ(thread.GetThreadPriority(), c.nPriority);
        thread.StopThread(kInfinite, 0);
        EXPECT_EQ(thread.GetThreadPriority(), c.nPriority);
    }
}

TEST(ThreadTest, PriorityChangeReachesTheRunningThread) {
    FnHandler handler([](Thread& thread) { return thread.IsStopThread(kInfinite) ? 0u : 1u; });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    EXPECT_EQ(thread.GetThreadPriority(), 0);
    thread.SetThreadPriority(-2);
    EXPECT_EQ(NiceOf(thread.GetThreadId()), 10);
    EXPECT_EQ(thread.GetThreadPriority(), -2);
    thread.SetThreadPriority(7);  // no such level: stored, not applied
    EXPECT_EQ(thread.GetThreadPriority(), -2);
    thread.StopThread(kInfinite, 0);
    EXPECT_EQ(thread.GetThreadPriority(), 7);
}

TEST(ThreadTest, EqualityFollowsTheThreadIds) {
    FnHandler handler([](Thread&) { return 0u; });
    Thread a, b;
    a.SetThreadHandler(&handler);
    b.SetThreadHandler(&handler);
    ASSERT_NE(a.StartThread(0), 0);
    EXPECT_TRUE(a != b);
    ASSERT_NE(b.StartThread(0), 0);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == a);
}

TEST(ThreadTest, SleepThreadSleepsAtLeastTheTime) {
    const auto start = std::chrono::steady_clock::now();
    Thread::SleepThread(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    Thread::SleepThread(0);
    const int nYield = Thread::YieldThread();
    EXPECT_TRUE(nYield == 0 || nYield == 1);
}

}  // namespace
