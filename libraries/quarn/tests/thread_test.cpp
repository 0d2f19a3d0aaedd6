// Tests of the threads.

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
#include "waiting.h"

namespace {

using Quarn::kInfinite;
using Quarn::Thread;

// A handler whose body is a callable; counts its calls and answers the pre-start as told.
class FnHandler : public Quarn::ThreadHandler {
public:
    // The default of 1 lets the thread start; 0 refuses it.
    explicit FnHandler(std::function<unsigned int(Thread&)> body, int nPreStart = 1)
        : m_body(std::move(body)), m_nPreStart(nPreStart) {}

    // Counts the question even when the answer is a refusal, so a test can tell a refused start
    // from one that never asked the handler.
    int OnThreadHandlerPreStart(Thread& /*thread*/) override {
        ++preStarts;
        return m_nPreStart;
    }
    unsigned int OnThreadHandlerEntry(Thread& thread) override {
        ++entries;
        return m_body(thread);
    }

    // Atomic because the body counts on the new thread while the test reads from its own.
    std::atomic<int> preStarts{0};
    std::atomic<int> entries{0};

private:
    std::function<unsigned int(Thread&)> m_body;
    int m_nPreStart;
};

// A stopped or never started thread has neither handle. The thread id is left out on purpose,
// since it survives a stop.
void ExpectIdle(const Thread& thread) {
    EXPECT_EQ(thread.GetHandle(), nullptr);
    EXPECT_EQ(thread.GetStopThreadEvent(), nullptr);
    EXPECT_EQ(thread.IsThreadRunning(), 0);
}

// Raises a signal when destroyed: shows that a killed body's stack was unwound.
struct RaiseOnDestruction {
    // Held by reference, so the signal has to outlive the body that owns this guard.
    QuarnTest::Signal& signal;
    ~RaiseOnDestruction() { signal.Raise(); }
};

// Every call has to cope with a thread that does not exist: even the stop with an endless timeout
// returns, as there is nothing to wait for.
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
    // Threads compare by id, and both ids are still 0.
    EXPECT_TRUE(thread == other);
}

TEST(ThreadTest, RunsTheHandlerBodyOnANewThreadWithItsThread) {
    std::atomic<unsigned int> bodyId{0};
    std::atomic<unsigned int> bodySeesId{0};
    // A plain pointer is enough here: it is read only after the endless StopThread below has
    // waited for the body to finish.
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
    // The id is known as soon as StartThread returns, and the body must see the same one from
    // inside.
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
    // With no handler the body has nothing to do, so the thread ends by itself and its handle
    // becomes signalled.
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetHandle(), kInfinite), 1);
    thread.StopThread(0, 0);
    ExpectIdle(thread);
}

// A pre-start answer of 0 makes StartThread fail before any thread exists, so there is no handle,
// no id and no call of the body.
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
    // The answer 0 means that the 50 ms ran out: the thread has not ended, and the count below
    // shows that its body has not begun.
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetHandle(), 50), 0);
    EXPECT_EQ(handler.entries.load(), 0);
    // A suspended thread already counts as running.
    EXPECT_EQ(thread.IsThreadRunning(), 1);
    EXPECT_EQ(thread.ResumeThread(), 1);
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetHandle(), kInfinite), 1);
    EXPECT_EQ(handler.entries.load(), 1);
    thread.StopThread(0, 0);
    ExpectIdle(thread);
}

TEST(ThreadTest, StoppingASuspendedThreadRunsItsBodyOnceWithTheStopRequested) {
    // Starts at -1, so a body that never ran can be told from one that saw no stop request, which
    // would store 0.
    std::atomic<int> firstTest{-1};
    FnHandler handler([&](Thread& thread) {
        firstTest = thread.IsStopThread(0);
        return 0u;
    });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(1), 0);
    // Has to let the suspended thread go as well as request the stop, or this endless wait would
    // never return.
    thread.StopThread(kInfinite, 0);
    ExpectIdle(thread);
    EXPECT_EQ(handler.entries.load(), 1);
    EXPECT_EQ(firstTest.load(), 1);
}

// When the body returns, the thread is no longer running, but its handles stay until StopThread
// collects them. A finished body does not count as a stop request either.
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
    // Returns 0 when the request woke it; the wait has no time limit, so only the stop event can
    // end it.
    FnHandler handler([](Thread& thread) { return thread.IsStopThread(kInfinite) ? 0u : 1u; });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    EXPECT_EQ(thread.IsStopThread(0), 0);
    thread.StopThreadEvent();
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetStopThreadEvent(), 0), 1);
    // The event was already waited on above and still answers 1: seeing the request does not use
    // it up, so the body and other observers all get it.
    EXPECT_EQ(thread.IsStopThread(0), 1);
    EXPECT_EQ(Quarn::WaitForHandle(thread.GetHandle(), kInfinite), 1);
    thread.StopThread(0, 0);
    ExpectIdle(thread);
}

// A body that ignores the stop request and spins until the test lets it go.
struct StubbornBody {
    // Raised on entry, so a test can be sure that the body has begun before it kills the thread.
    QuarnTest::Signal entered;
    std::atomic<bool> release{false};
    QuarnTest::Signal done;
    // The lambda keeps the address of this object, so a StubbornBody must stay in place and alive
    // as long as its thread runs.
    FnHandler handler{[this](Thread&) {
        entered.Raise();
        while (!release.load()) {
            // Spins with the standard yield, not with one of the library's waits, because those
            // are the points where a kill can end the thread.
            std::this_thread::yield();
        }
        done.Raise();
        return 0u;
    }};
};

TEST(ThreadTest, StopWithoutTerminateLeavesAStubbornThreadRunning) {
    StubbornBody body;
    Thread thread;
    thread.SetThreadHandler(&body.handler);
    ASSERT_NE(thread.StartThread(0), 0);
    // The 30 ms run out and nothing is forced, so the thread keeps its handles and stays in the
    // stopping state.
    thread.StopThread(30, 0);
    EXPECT_EQ(thread.IsThreadRunning(), 1);
    EXPECT_NE(thread.GetHandle(), nullptr);
    EXPECT_EQ(thread.IsStopThread(0), 1);  // stopping
    body.release = true;
    // A later stop picks up where the first gave up: the released body ends and the handles are
    // collected.
    thread.StopThread(kInfinite, 0);
    ExpectIdle(thread);
    EXPECT_EQ(body.done.Count(), 1);
}

// The thread object goes out of scope while the body still spins. Its destructor must not wait for
// the abandoned thread, or the test would hang before it reaches the release.
TEST(ThreadTest, KillAbandonsABodyThatNeverReachesAKillPoint) {
    StubbornBody body;
    {
        Thread thread;
        thread.SetThreadHandler(&body.handler);
        ASSERT_NE(thread.StartThread(0), 0);
        // A kill before the body begins would end the thread at its start gate instead.
        ASSERT_TRUE(body.entered.WaitFor());
        thread.StopThread(30, 1);
        ExpectIdle(thread);
    }
    // The abandoned thread runs on, detached, and ends by itself.
    body.release = true;
    // The detached thread still reads from the body object, so the test waits for its signal
    // before returning and destroying that object.
    EXPECT_TRUE(body.done.WaitFor());
}

// The kill points: a body blocked in each of the library's waits ends at a forced stop, its
// stack unwound (its locker released the Cs), and the thread can be started again.
TEST(ThreadTest, KillEndsABodyAtEachKillPoint) {
    // Nobody raises this event or the named one below, so an endless wait on either can end only
    // through the kill.
    Quarn::Event never;
    ASSERT_EQ(never.Create(1, 0), 1);
    // The process id keeps parallel test runs from sharing the named event.
    const std::wstring strName = L"thread test " + std::to_wstring(getpid());
    Quarn::Event namedNever;
    ASSERT_EQ(namedNever.Create(1, 0, strName.c_str()), 1);
    // Blocking waits and endless loops of short ones. The loops show that a kill also takes effect
    // when each single wait returns on its own.
    const struct {
        const char* name;
        std::function<void(Thread&)> wait;
    } cases[] = {
        {"SleepThread", [](Thread&) { Thread::SleepThread(kInfinite); }},
        {"SleepThread loop",
         [](Thread&) {
             for (;;) {
                 Thread::SleepThread(5);
             }
         }},
        {"IsStopThread ignored",
         [](Thread& thread) {
             for (;;) {
                 thread.IsStopThread(5);
             }
         }},
        {"Event::Wait", [&](Thread&) { never.Wait(kInfinite); }},
        {"named Event::Wait", [&](Thread&) { namedNever.Wait(kInfinite); }},
        {"WaitForHandle", [&](Thread&) { Quarn::WaitForHandle(never.GetHandle(), kInfinite); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Quarn::Cs cs;
        QuarnTest::Signal entered;
        QuarnTest::Signal unwound;
        std::atomic<bool> reachedEnd{false};
        FnHandler handler([&](Thread& thread) {
            // Declared before the locker and therefore destroyed after it: once the signal
            // arrives, the lock is already released and the TryLock below is a fair check.
            const RaiseOnDestruction guard{unwound};
            const Quarn::CsLocker lock(cs);
            entered.Raise();
            c.wait(thread);
            reachedEnd = true;
            return 0u;
        });
        Thread thread;
        thread.SetThreadHandler(&handler);
        // The second turn starts the same thread object again after a kill. The signals count
        // across turns, so each wait asks for as many raises as there were starts.
        for (int nStart = 1; nStart <= 2; ++nStart) {
            SCOPED_TRACE(nStart);
            ASSERT_NE(thread.StartThread(0), 0);
            // A kill before the body begins would end the thread at its start gate instead.
            ASSERT_TRUE(entered.WaitFor(nStart));
            thread.StopThread(30, 1);
            ExpectIdle(thread);
            ASSERT_TRUE(unwound.WaitFor(nStart));
            // The statement after the wait never ran, so the body was cut off inside the wait.
            EXPECT_FALSE(reachedEnd.load());
            EXPECT_NE(cs.TryLock(), 0);
            // Gives the lock back, or the body of the next start would block on it.
            cs.Unlock();
        }
        EXPECT_EQ(handler.entries.load(), 2);
    }
}

// Starting a running thread again requests its stop and waits for its body before the new thread
// begins.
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
    // Already 1 when the second StartThread returns, so the first body was waited for and not
    // merely told to stop.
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
        // Delays the end past the stop request. A destructor that only signalled would return
        // before the flag is set, and one that killed the thread would end the body in this sleep.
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

// Replaces the entry itself, so the handler's body is bypassed while the handler is still asked
// before the start.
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

// On Linux, PRIO_PROCESS with a thread id addresses that single thread, which makes the nice value
// of each thread visible.
int NiceOf(unsigned int nThreadId) {
    // getpriority may return -1 as a valid value, so only errno can tell it from a failure.
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(nThreadId));
}

// The nice value that a new thread of this process asking for `nNice` ends up with. Lowering
// the priority needs no privilege; raising it above the nice value the thread inherits (a test
// run under `nice`) needs one, and without it the thread keeps the inherited value.
int ReachableNice(int nNice) {
    const int nInherited = NiceOf(Thread::GetCurThreadId());
    bool bAllowed = false;
    // The attempt runs on a throwaway thread, because a raised nice value cannot be lowered again
    // without privilege and would stay with the test's own thread. The join comes before the
    // result is read.
    std::thread([&] {
        bAllowed = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nNice) == 0;
    }).join();
    return bAllowed ? nNice : nInherited;
}

// Each case gets a fresh thread.
TEST(ThreadTest, PriorityIsStoredAndAppliedAsNiceValue) {
    // Priority levels with the nice values they stand for: a lower level gives a higher nice
    // value.
    const struct {
        int nPriority;
        int nNice;
    } cases[] = {{-1, 5}, {-2, 10}, {-15, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPriority);
        const int nNice = ReachableNice(c.nNice);
        // The body waits for the stop, so the thread still exists when its nice value is read.
        FnHandler handler([](Thread& thread) { return thread.IsStopThread(kInfinite) ? 0u : 1u; });
        Thread thread;
        thread.SetThreadHandler(&handler);
        thread.SetThreadPriority(c.nPriority);
        EXPECT_EQ(thread.GetThreadPriority(), c.nPriority);
        ASSERT_NE(thread.StartThread(0), 0);
        EXPECT_EQ(NiceOf(thread.GetThreadId()), nNice);
        // While the thread runs, its level follows from its real nice value. In a run started at
        // nice 12, level -1 cannot reach 5, so the level is checked only when the value was
        // reached.
        if (nNice == c.nNice) {
            EXPECT_EQ(thread.GetThreadPriority(), c.nPriority);
        }
        thread.StopThread(kInfinite, 0);
        // After the stop there is no thread to ask, and the stored level is returned whatever was
        // reached.
        EXPECT_EQ(thread.GetThreadPriority(), c.nPriority);
    }
}

// The idle level: its nice value is the highest, which any thread may take.
TEST(ThreadTest, PriorityChangeReachesTheRunningThread) {
    FnHandler handler([](Thread& thread) { return thread.IsStopThread(kInfinite) ? 0u : 1u; });
    Thread thread;
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    // The new thread inherits the caller's nice value, so level 0 can be expected only if that
    // value is 0.
    if (NiceOf(Thread::GetCurThreadId()) == 0) {
        EXPECT_EQ(thread.GetThreadPriority(), 0) << "inherited, not set";
    }
    thread.SetThreadPriority(-15);
    EXPECT_EQ(NiceOf(thread.GetThreadId()), 19);
    EXPECT_EQ(thread.GetThreadPriority(), -15);
    thread.SetThreadPriority(7);  // no such level: stored, not applied
    // The running thread still has nice value 19, so it reports -15. The stored 7 shows only after
    // the stop, in the last check.
    EXPECT_EQ(thread.GetThreadPriority(), -15);
    thread.StopThread(kInfinite, 0);
    EXPECT_EQ(thread.GetThreadPriority(), 7);
}

TEST(ThreadTest, EqualityFollowsTheThreadIds) {
    FnHandler handler([](Thread&) { return 0u; });
    // Declared after the handler and so destroyed before it: their destructors wait for bodies
    // that still use the handler.
    Thread a, b;
    a.SetThreadHandler(&handler);
    b.SetThreadHandler(&handler);
    ASSERT_NE(a.StartThread(0), 0);
    // One thread has an id and the other still has 0, so they differ.
    EXPECT_TRUE(a != b);
    ASSERT_NE(b.StartThread(0), 0);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == a);
}

TEST(ThreadTest, SleepThreadSleepsAtLeastTheTime) {
    const auto start = std::chrono::steady_clock::now();
    Thread::SleepThread(20);
    // Only the lower bound is checked, since a busy system may wake the thread much later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    Thread::SleepThread(0);
    // Whether another thread was ready to run is up to the system, so both answers are accepted.
    const int nYield = Thread::YieldThread();
    EXPECT_TRUE(nYield == 0 || nYield == 1);
}

// ---- std::chrono forms ------------------------------------------------------------------------

using namespace std::chrono_literals;

// Records the arguments of each stop, then stops as `Thread` does.
class RecordingThread : public Thread {
public:
    // Shows that the duration form goes through this virtual function, so a class that overrides
    // the older form sees both kinds of call.
    void StopThread(unsigned int nTimeout, int nTerminate) override {
        nLastTimeout = nTimeout;
        nLastTerminate = nTerminate;
        Thread::StopThread(nTimeout, nTerminate);
    }

    // The starting values 1 and -1 occur in no case as the expected timeout and terminate flag, so
    // a call that never arrives is noticed.
    unsigned int nLastTimeout = 1;
    int nLastTerminate = -1;
};

TEST(ThreadModernTest, StopThreadForReachesTheOverriderWithTheMillisecondArguments) {
    struct Case {
        std::chrono::nanoseconds timeout;
        bool bTerminate;
        unsigned int nTimeout;
        int nTerminate;
    };
    // Durations are rounded up to whole milliseconds, so 1500 us become 2, and the largest
    // duration turns into the endless timeout.
    const Case cases[] = {
        {0ns, false, 0, 0},
        {1500us, true, 2, 1},
        {2s, false, 2000, 0},
        {std::chrono::nanoseconds::max(), true, kInfinite, 1},
    };
    for (const Case& c : cases) {
        RecordingThread thread;
        // The thread was never started, so even the endless timeout returns at once.
        thread.StopThreadFor(c.timeout, c.bTerminate);
        EXPECT_EQ(thread.nLastTimeout, c.nTimeout) << c.timeout.count();
        EXPECT_EQ(thread.nLastTerminate, c.nTerminate) << c.timeout.count();
    }
}

// Runs two equal bodies side by side, one stopped by each form, and expects the same state
// afterwards, both for giving up after the wait and for a forced stop.
TEST(ThreadModernTest, StopThreadForOfAStubbornThreadAnswersAsStopThread) {
    for (const bool bTerminate : {false, true}) {
        SCOPED_TRACE(bTerminate ? "terminate" : "wait only");
        StubbornBody specifiedBody, modernBody;
        Thread specified, modern;
        specified.SetThreadHandler(&specifiedBody.handler);
        modern.SetThreadHandler(&modernBody.handler);
        ASSERT_NE(specified.StartThread(0), 0);
        ASSERT_NE(modern.StartThread(0), 0);
        ASSERT_TRUE(specifiedBody.entered.WaitFor());
        ASSERT_TRUE(modernBody.entered.WaitFor());
        specified.StopThread(30, bTerminate ? 1 : 0);
        modern.StopThreadFor(30ms, bTerminate);
        EXPECT_EQ(modern.IsThreadRunning(), specified.IsThreadRunning());
        EXPECT_EQ(modern.GetHandle() == nullptr, specified.GetHandle() == nullptr);
        // Needed in both modes: without the force the threads are still held, and with it the
        // abandoned ones still spin.
        specifiedBody.release = true;
        modernBody.release = true;
        specified.StopThread(kInfinite, 0);
        modern.StopThreadFor(std::chrono::milliseconds::max(), false);
        ExpectIdle(modern);
        // Abandoned threads still use the two bodies, so both must report their end before the
        // bodies are destroyed at the end of this turn.
        EXPECT_TRUE(specifiedBody.done.WaitFor());
        EXPECT_TRUE(modernBody.done.WaitFor());
    }
}

TEST(ThreadModernTest, IsStopThreadForADurationAnswersAsTheMillisecondForm) {
    // An hour stands for a wait that does not run out during the test, so the stop event has to
    // end it.
    FnHandler handler([](Thread& thread) { return thread.IsStopThread(1h) ? 0u : 1u; });
    Thread thread;
    EXPECT_FALSE(thread.IsStopThread(0ms));  // idle: no stop event
    EXPECT_EQ(thread.IsStopThread(0), 0);
    thread.SetThreadHandler(&handler);
    ASSERT_NE(thread.StartThread(0), 0);
    // Now a stop event exists but is not raised, so the answer is still no, with a short wait as
    // well as without one.
    EXPECT_FALSE(thread.IsStopThread(0ms));
    EXPECT_FALSE(thread.IsStopThread(10ms));
    EXPECT_EQ(thread.IsStopThread(0), 0);
    thread.StopThreadEvent();
    EXPECT_TRUE(thread.IsStopThread(0ms));
    EXPECT_EQ(thread.IsStopThread(0), 1);
    ASSERT_EQ(Quarn::WaitForHandle(thread.GetHandle(), kInfinite), 1);
    thread.StopThread(0, 0);
}

TEST(ThreadModernTest, SleepThreadForADurationSleepsAtLeastItsRoundedTime) {
    const auto start = std::chrono::steady_clock::now();
    // 19500 us round up to 20 ms. Cut down to 19 ms, the sleep could end before the time asked
    // for.
    Thread::SleepThread(std::chrono::microseconds(19500));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 19500us);
    // A negative duration must count as zero; converted directly to an unsigned timeout it would
    // become a very long sleep.
    Thread::SleepThread(-1s);  // yields
}

}  // namespace
