// Tests of critical sections, mutexes, events and handle waits, within and across processes.

#include "quarn/lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "peer.h"
#include "quarn/convert.h"
#include "scratch_dir.h"
#include "waiting.h"

namespace {

using Quarn::kInfinite;
using QuarnTest::WaitUntilBlocked;

// A thread that runs `body` and publishes its kernel thread id first, so that the test can see
// when it blocks.
class Waiter {
public:
    // The constructor returns only after the new thread has raised m_started, so from then on
    // m_nTid holds a real thread id and Blocked() can be called at once.
    explicit Waiter(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
              // The id is stored before the signal is raised. In the other order the constructor
              // could return while m_nTid is still 0, and Blocked() would look at the wrong
              // thread.
              m_nTid = gettid();
              m_started.Raise();
              body();
          }) {
        m_started.WaitFor();
    }
    // Joining here keeps the variables that the body captured by reference alive for as long as
    // the thread runs, provided they were declared before the Waiter. It also avoids
    // std::terminate, which destroying a joinable std::thread would call.
    ~Waiter() { Join(); }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    /// Waits until the thread sleeps in a futex wait: the wait its body went into. (Were it
    /// seen asleep in another one just before, the test would only take the path where the
    /// awaited event comes before the wait.)
    bool Blocked() const { return WaitUntilBlocked(m_nTid); }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // call from the destructor does nothing.
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    QuarnTest::Signal m_started;
    pid_t m_nTid = 0;
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread uses m_started and m_nTid as soon as it starts; declared earlier, it could raise a
    // signal not yet built or have its id overwritten by the initial 0.
    std::thread m_thread;
};

// A name no other run of this suite uses.
std::wstring UniqueName(const wchar_t* pszBase) {
    // The process id keeps apart runs that go on at the same time, the counter keeps apart the
    // calls within one run. The third call in process 4711 with the base "wake" gives "wake
    // 4711.3". It is atomic so that threads may ask for names too.
    static std::atomic<int> s_nCounter{0};
    return std::wstring(pszBase) + L" " + std::to_wstring(getpid()) + L"." +
           std::to_wstring(++s_nCounter);
}

// The lock is taken twice by one thread, by Lock and then by TryLock, so two calls of Unlock are
// needed to balance it before the next attempt.
TEST(CsTest, IsRecursiveForItsOwner) {
    Quarn::Cs cs;
    cs.Lock();
    EXPECT_NE(cs.TryLock(), 0);
    cs.Unlock();
    cs.Unlock();
    EXPECT_NE(cs.TryLock(), 0);
    cs.Unlock();
}

TEST(CsTest, TryLockFromAnotherThreadFailsWhileHeld) {
    // A const object is enough here because Lock, TryLock and Unlock can be called on one; the
    // standard wrappers further down rely on the same property.
    const Quarn::Cs cs;
    cs.Lock();
    // Starts at -1, which is not an expected answer, so that the 0 checked below can only have
    // been written by the thread.
    int other = -1;
    // The attempt needs a thread of its own, since TryLock by the owner would succeed recursively.
    // Joining before the check makes reading the plain int free of a race.
    std::thread([&] { other = cs.TryLock(); }).join();
    EXPECT_EQ(other, 0);
    cs.Unlock();
    std::thread([&] {
        other = cs.TryLock();
        // The thread that took the section also has to give it back, because ownership belongs to
        // the thread and it is about to end.
        if (other) {
            cs.Unlock();
        }
    }).join();
    EXPECT_NE(other, 0);
}

TEST(CsLockerTest, SerialisesIncrements) {
    Quarn::Cs cs;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            // The locker lives for one pass of the loop, so the section is released and taken
            // again 20000 times per thread. The counter is a plain long: an increment outside the
            // lock could be lost and leave less than 2 * 20000 = 40000.
            Quarn::CsLocker lock(cs);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(EventTest, ResetModeDecidesHowManyWaitsASetReleases) {
    // Each row gives the reset mode and what three polls return after a single Set. In manual mode
    // the event stays signalled, hence 1, 1, 1; in automatic mode the first poll takes the signal,
    // hence 1, 0, 0.
    const struct {
        int nManual;
        std::vector<int> waits;  // Wait(0) results after one Set
    } cases[] = {{1, {1, 1, 1}}, {0, {1, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nManual);
        Quarn::Event event;
        ASSERT_EQ(event.Create(c.nManual, 0), 1);
        EXPECT_EQ(event.Wait(0), 0);
        EXPECT_EQ(event.Set(), 1);
        for (int nExpected : c.waits) {
            EXPECT_EQ(event.Wait(0), nExpected);
        }
        // Reset reports success even in the automatic row, where the polls above have already left
        // the event unsignalled.
        EXPECT_EQ(event.Reset(), 1);
        EXPECT_EQ(event.Wait(0), 0);
    }
}

TEST(EventTest, InitiallySignalled) {
    Quarn::Event event;
    ASSERT_EQ(event.Create(0, 1), 1);
    // The wait through the handle uses up the automatic event's signal just as Wait would, which
    // is why the next poll on the object itself finds nothing.
    EXPECT_EQ(Quarn::WaitForHandle(event.GetHandle(), 0), 1);
    EXPECT_EQ(event.Wait(0), 0);
}

TEST(EventTest, CreateOnAnOpenEventFailsAndKeepsIt) {
    Quarn::Event event;
    ASSERT_EQ(event.Create(1, 1), 1);
    const Quarn::Handle hFirst = event.GetHandle();
    // Asks for the opposite mode and state of the open event. Had the call replaced or altered it,
    // the handle would differ or the two waits below would return 0.
    EXPECT_EQ(event.Create(0, 0), 0);
    EXPECT_EQ(event.Open(L"whatever"), 0);
    EXPECT_EQ(event.GetHandle(), hFirst);
    EXPECT_EQ(event.Wait(0), 1);
    EXPECT_EQ(event.Wait(0), 1);  // still manual reset
}

// Operations on an object that was never opened answer 0 or null at once instead of blocking or
// crashing, and Close is allowed on it.
TEST(EventTest, ClosedEventDoesNothing) {
    Quarn::Event event;
    EXPECT_EQ(event.IsOpened(), 0);
    EXPECT_EQ(event.GetHandle(), nullptr);
    EXPECT_EQ(event.Set(), 0);
    EXPECT_EQ(event.Reset(), 0);
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(event.Wait(10), 0);
    EXPECT_EQ(Quarn::WaitForHandle(nullptr, 0), 0);
    event.Close();
    EXPECT_EQ(event.Open(nullptr), 0);
    EXPECT_EQ(event.Open(L""), 0);
    EXPECT_EQ(event.IsOpened(), 0);
}

TEST(EventTest, CloseClearsTheName) {
    const std::wstring strName = UniqueName(L"close clears");
    Quarn::Event event;
    ASSERT_EQ(event.Create(1, 0, strName.c_str()), 1);
    EXPECT_EQ(event.GetName(), strName);
    event.Close();
    EXPECT_EQ(event.IsOpened(), 0);
    EXPECT_TRUE(event.GetName().empty());
    // A second Close is harmless, so callers need not track whether the object is still open.
    event.Close();
    EXPECT_TRUE(event.GetName().empty());
}

TEST(EventTest, WaitTimesOutWhenNotSignalled) {
    Quarn::Event event;
    ASSERT_EQ(event.Create(0, 0), 1);
    // The steady clock cannot be set back, so the measured span is reliable. Only the lower bound
    // is checked: a busy machine may wake the thread much later than 30 ms, but a wait must not
    // end early.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(EventTest, SetWakesAWaiterOnAnotherThread) {
    Quarn::Event event;
    ASSERT_EQ(event.Create(0, 0), 1);
    int nResult = -1;
    Waiter waiter([&] { nResult = event.Wait(kInfinite); });
    // Set has to come after the thread went to sleep. Otherwise the wait would find the event
    // already signalled and the wake-up itself would go untested.
    EXPECT_TRUE(waiter.Blocked());
    event.Set();
    waiter.Join();
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(event.Wait(0), 0);  // taken by the waiter
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSet) {
    Quarn::Event event;
    ASSERT_EQ(event.Create(0, 0), 1);
    QuarnTest::Signal released;
    std::atomic<bool> doneA{false}, doneB{false};
    Waiter a([&] {
        if (event.Wait(kInfinite)) {
            // The flag is set before the signal is raised. Once the test has seen one raise, at
            // least one flag is true, and it can tell which of the two waiters is still waiting.
            doneA = true;
            released.Raise();
        }
    });
    Waiter b([&] {
        if (event.Wait(kInfinite)) {
            doneB = true;
            released.Raise();
        }
    });
    EXPECT_TRUE(a.Blocked());
    EXPECT_TRUE(b.Blocked());
    event.Set();  // wakes both
    ASSERT_TRUE(released.WaitFor(1));
    // The other waiter, woken as well, has found the event taken once it sleeps again.
    EXPECT_TRUE(doneA.load() ? b.Blocked() : a.Blocked());
    // One Set on an automatic event may satisfy one wait only, so the count stays at 1 although
    // both threads were woken. The second Set then releases the one left over, which brings it to
    // 2.
    EXPECT_EQ(released.Count(), 1);
    event.Set();
    a.Join();
    b.Join();
    EXPECT_EQ(released.Count(), 2);
}

TEST(EventTest, ManualResetReleasesEveryWaiter) {
    Quarn::Event event;
    ASSERT_EQ(event.Create(1, 0), 1);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        // These threads need not be asleep before Set: a manual event stays signalled, so a thread
        // that arrives late gets 1 as well. Each adds its own result, so four successful waits
        // make 4.
        waiters.emplace_back([&] { released += event.Wait(kInfinite); });
    }
    event.Set();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 4);
}

// Every thread that waits on a manual-reset event when it is set is released, also when the event
// is reset again before they run; named, they wait through an object of their own.
TEST(EventTest, ManualResetReleasesItsWaitersEvenWhenResetAtOnce) {
    constexpr int kWaiters = 16;
    for (const bool bNamed : {false, true}) {
        SCOPED_TRACE(bNamed ? "named" : "unnamed");
        const std::wstring strName = UniqueName(L"set and reset");
        Quarn::Event event, opened;
        ASSERT_EQ(event.Create(1, 0, bNamed ? strName.c_str() : nullptr), 1);
        // In the named round the waiters sleep on `opened` while Set and Reset are called on
        // `event`, so the release has to pass through the state that both objects share.
        Quarn::Event* pWaited = &event;
        if (bNamed) {
            ASSERT_EQ(opened.Open(strName.c_str()), 1);
            pWaited = &opened;
        }
        std::atomic<int> released{0};
        std::vector<std::unique_ptr<Waiter>> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            // The time-out is finite so that a waiter that misses the release adds 0 and the count
            // check fails, instead of the test hanging in the join.
            waiters.push_back(std::make_unique<Waiter>(
                [&] { released += pWaited->Wait(QuarnTest::kPatienceMs); }));
        }
        // All waiters must be asleep before Set. The event is reset right afterwards, so a thread
        // that begins its wait later would find it unsignalled and run into its time-out.
        for (const auto& waiter : waiters) {
            ASSERT_TRUE(waiter->Blocked());
        }
        event.Set();
        event.Reset();
        // Destroying the Waiters joins their threads, so `released` has its final value when it is
        // read next.
        waiters.clear();
        EXPECT_EQ(released.load(), kWaiters);
        // The release of the sleeping threads must not undo the Reset: a new wait finds the event
        // unsignalled.
        EXPECT_EQ(pWaited->Wait(0), 0);
    }
}

TEST(MutexTest, LockFromASecondThreadFailsWhileHeld) {
    Quarn::Mutex mutex;
    ASSERT_EQ(mutex.Create(), 1);
    ASSERT_EQ(mutex.Lock(kInfinite), 1);
    int nOther = -1;
    // A second thread is needed because the owner could lock recursively. The poll and the 20 ms
    // wait below take different routes to the same answer, 0.
    std::thread([&] { nOther = mutex.Lock(0); }).join();
    EXPECT_EQ(nOther, 0);
    std::thread([&] { nOther = mutex.Lock(20); }).join();
    EXPECT_EQ(nOther, 0);
    mutex.Unlock();
    std::thread([&] {
        nOther = mutex.Lock(0);
        // Released by the thread that locked it. If the thread ended while holding it, the mutex
        // would count as abandoned.
        mutex.Unlock();
    }).join();
    EXPECT_EQ(nOther, 1);
}

TEST(MutexTest, LockWithATimeOutWaitsForTheRelease) {
    Quarn::Mutex mutex;
    ASSERT_EQ(mutex.Create(), 1);
    ASSERT_EQ(mutex.Lock(kInfinite), 1);
    int nOther = -1;
    Waiter other([&] {
        nOther = mutex.Lock(QuarnTest::kPatienceMs);
        mutex.Unlock();
    });
    // Makes sure that the release below meets a thread already asleep in its timed wait, rather
    // than one that has yet to ask for the lock.
    EXPECT_TRUE(other.Blocked());
    mutex.Unlock();
    other.Join();
    EXPECT_EQ(nOther, 1);
    EXPECT_EQ(mutex.Lock(50), 1);
    mutex.Unlock();
}

TEST(MutexTest, IsRecursiveAndOnlyItsOwnerUnlocks) {
    Quarn::Mutex mutex;
    ASSERT_EQ(mutex.Create(), 1);
    ASSERT_EQ(mutex.Lock(0), 1);
    ASSERT_EQ(mutex.Lock(kInfinite), 1);
    // Tells whether the mutex is free for others. It first calls Unlock as a stranger, which must
    // not lower the owner's count: after two locks and one real Unlock the answer is still 0, and
    // only the second real Unlock turns it into 1.
    auto otherLocks = [&] {
        int nResult = -1;
        std::thread([&] {
            mutex.Unlock();  // not the owner: no effect
            nResult = mutex.Lock(0);
            // Gives the mutex back only where the lock was obtained, so the check leaves the mutex
            // as it found it.
            if (nResult) {
                mutex.Unlock();
            }
        }).join();
        return nResult;
    };
    mutex.Unlock();
    EXPECT_EQ(otherLocks(), 0);
    mutex.Unlock();
    EXPECT_EQ(otherLocks(), 1);
}

TEST(MutexTest, OwnerThreadEndingAbandonsTheMutex) {
    Quarn::Mutex mutex;
    ASSERT_EQ(mutex.Create(), 1);
    // The thread ends without unlocking, which leaves the mutex abandoned for the next one to lock
    // it.
    std::thread([&] { EXPECT_EQ(mutex.Lock(kInfinite), 1); }).join();
    // A return of 0 is ambiguous here: it usually means not obtained, but after abandonment the
    // caller does own the mutex and has to unlock it. The poll from another thread below proves
    // the ownership.
    EXPECT_EQ(mutex.Lock(kInfinite), 0);  // abandoned, but now ours
    int nOther = -1;
    std::thread([&] { nOther = mutex.Lock(0); }).join();
    EXPECT_EQ(nOther, 0);
    mutex.Unlock();
    // Abandonment is reported once. After a regular Unlock the mutex behaves normally again and
    // Lock returns 1.
    EXPECT_EQ(mutex.Lock(0), 1);
    mutex.Unlock();
}

TEST(MutexTest, ClosedMutexDoesNothing) {
    Quarn::Mutex mutex;
    EXPECT_EQ(mutex.IsOpened(), 0);
    EXPECT_EQ(mutex.Lock(0), 0);
    // Even an infinite wait returns at once on a closed mutex, since there is nothing to wait for.
    EXPECT_EQ(mutex.Lock(kInfinite), 0);
    mutex.Unlock();
    EXPECT_EQ(mutex.GetHandle(), nullptr);
    EXPECT_EQ(mutex.Open(nullptr), 0);
    ASSERT_EQ(mutex.Create(nullptr), 1);
    EXPECT_EQ(mutex.Create(nullptr), 0);
    EXPECT_TRUE(mutex.GetName().empty());
    // Waiting on a mutex handle locks the mutex for the calling thread, which is why an Unlock
    // follows.
    EXPECT_EQ(Quarn::WaitForHandle(mutex.GetHandle(), 0), 1);
    mutex.Unlock();
}

TEST(MutexLockerTest, SerialisesIncrements) {
    Quarn::Mutex mutex;
    ASSERT_EQ(mutex.Create(), 1);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            // Does for Mutex what the Cs test does with CsLocker: lost increments would leave the
            // plain counter below 40000.
            Quarn::MutexLocker lock(mutex);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

// Names that a file-system name could not carry as they are.
const wchar_t* const kAwkwardNames[] = {
    L"## Quarn Debug Log ##", L"a/b/../c", L"..", L"Global\\name", L"\u540d\u524d \u00e9\u0001",
};

TEST(NamedTest, TwoObjectsOfOneNameShareTheEvent) {
    for (const wchar_t* pszBase : kAwkwardNames) {
        const std::wstring strName = UniqueName(pszBase);
        // Two separate objects are tied together by the name alone. A name that was cut short,
        // altered or refused would show in the return values, in GetName or in the missing signal.
        Quarn::Event a, b;
        ASSERT_EQ(a.Create(0, 0, strName.c_str()), 1);
        ASSERT_EQ(b.Open(strName.c_str()), 1);
        EXPECT_EQ(b.GetName(), strName);
        a.Set();
        EXPECT_EQ(b.Wait(0), 1);
        EXPECT_EQ(a.Wait(0), 0);  // one automatic reset for both
    }
}

TEST(NamedTest, CreateOfAnExistingEventKeepsItsModeAndState) {
    const std::wstring strName = UniqueName(L"existing");
    Quarn::Event a, b;
    ASSERT_EQ(a.Create(1, 1, strName.c_str()), 1);
    // Create succeeds on an existing event but ignores the mode and state it was given. With the
    // requested 0, 0 the first wait would fail; two successes in a row show that the manual,
    // signalled event of `a` is in use.
    ASSERT_EQ(b.Create(0, 0, strName.c_str()), 1);
    EXPECT_EQ(b.Wait(0), 1);
    EXPECT_EQ(b.Wait(0), 1);
}

TEST(NamedTest, SetWakesAWaiterOfAnotherObject) {
    const std::wstring strName = UniqueName(L"wake");
    Quarn::Event a, b;
    ASSERT_EQ(a.Create(0, 0, strName.c_str()), 1);
    ASSERT_EQ(b.Create(0, 0, strName.c_str()), 1);
    int nResult = -1;
    // The wait runs on `b` and the Set on `a`, so the wake-up has to travel through the shared
    // object and not through anything kept in one of the two.
    Waiter waiter([&] { nResult = b.Wait(kInfinite); });
    EXPECT_TRUE(waiter.Blocked());
    a.Set();
    waiter.Join();
    EXPECT_EQ(nResult, 1);
}

TEST(NamedTest, MutexesOfOneNameExcludeEachOther) {
    const std::wstring strName = UniqueName(L"## Quarn Debug Log ##");
    // The constructor has no return value, so success is read from IsOpened.
    Quarn::Mutex a(strName.c_str());
    Quarn::Mutex b;
    ASSERT_EQ(a.IsOpened(), 1);
    ASSERT_EQ(b.Open(strName.c_str()), 1);
    ASSERT_EQ(a.Lock(0), 1);
    int nOther = -1;
    std::thread([&] { nOther = b.Lock(0); }).join();
    EXPECT_EQ(nOther, 0);
    a.Unlock();
    std::thread([&] {
        nOther = b.Lock(0);
        b.Unlock();
    }).join();
    EXPECT_EQ(nOther, 1);
}

TEST(NamedTest, ClosingAHeldMutexReleasesIt) {
    const std::wstring strName = UniqueName(L"held");
    Quarn::Mutex a(strName.c_str());
    Quarn::Mutex b(strName.c_str());
    ASSERT_EQ(a.Lock(0), 1);
    // Locked twice on purpose: Close has to give up every level of the recursive lock, not just
    // one.
    ASSERT_EQ(a.Lock(0), 1);
    a.Close();
    int nOther = -1;
    std::thread([&] {
        nOther = b.Lock(0);
        b.Unlock();
    }).join();
    // The answer is 1 and not 0, so the mutex was properly released by Close and is not reported
    // as abandoned.
    EXPECT_EQ(nOther, 1);
}

TEST(NamedTest, MutexAndEventDoNotShareANameAndOpenNeedsAnExistingObject) {
    const std::wstring strName = UniqueName(L"kind");
    Quarn::Mutex mutex;
    Quarn::Event event;
    // Nothing of this name exists yet, and opening must fail without creating it. Otherwise the
    // Create below would join a leftover object.
    EXPECT_EQ(mutex.Open(strName.c_str()), 0);
    EXPECT_EQ(event.Open(strName.c_str()), 0);
    EXPECT_TRUE(event.GetName().empty());
    ASSERT_EQ(mutex.Create(strName.c_str()), 1);
    // The name now belongs to a mutex. An event of the same name is refused by both Create and
    // Open, and the event stays closed and nameless.
    EXPECT_EQ(event.Create(1, 0, strName.c_str()), 0);
    EXPECT_EQ(event.Open(strName.c_str()), 0);
    EXPECT_EQ(event.IsOpened(), 0);
    EXPECT_TRUE(event.GetName().empty());
}

TEST(NamedTest, ObjectDisappearsWithItsLastClose) {
    const std::wstring strName = UniqueName(L"lifetime");
    Quarn::Event a, b, c;
    ASSERT_EQ(a.Create(1, 1, strName.c_str()), 1);
    ASSERT_EQ(b.Open(strName.c_str()), 1);
    // The creator closes first, to show that the object lives as long as any handle to it and not
    // only as long as the one that made it.
    a.Close();
    ASSERT_EQ(c.Open(strName.c_str()), 1);  // b still holds it
    EXPECT_EQ(c.Wait(0), 1);
    b.Close();
    c.Close();
    EXPECT_EQ(c.Open(strName.c_str()), 0);
    // Created with other settings than the first event, which was signalled. The wait returning 0
    // shows that nothing of the old state survived the last close.
    ASSERT_EQ(c.Create(0, 0, strName.c_str()), 1);  // a new event
    EXPECT_EQ(c.Wait(0), 0);
}

TEST(NamedTest, ForkedChildClosingAnObjectLeavesItToTheParent) {
    const std::wstring strName = UniqueName(L"fork");
    Quarn::Event event;
    ASSERT_EQ(event.Create(1, 0, strName.c_str()), 1);
    const pid_t child = fork();
    if (child == 0) {
        event.Close();
        // Leaves without running destructors or exit handlers, so that the child does not carry
        // out the parent's test clean-up on its copies.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Waits until the child has closed its inherited copy; only then does opening the name below
    // prove that the close did not remove the object.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    Quarn::Event other;
    ASSERT_EQ(other.Open(strName.c_str()), 1);
    // Set through the second object and seen through the first: both still refer to one event, not
    // to an old one and a newly made one.
    other.Set();
    EXPECT_EQ(event.Wait(0), 1);
}

TEST(NamedTest, LongNamesWork) {
    // A thousand characters are more than a shared memory name may have on Linux. The segment name
    // carries a hash of fixed length instead, while GetName still has to return the name in full.
    const std::wstring strName = UniqueName(std::wstring(1000, L'x').c_str());
    Quarn::Mutex a, b;
    ASSERT_EQ(a.Create(strName.c_str()), 1);
    ASSERT_EQ(b.Open(strName.c_str()), 1);
    EXPECT_EQ(b.GetName(), strName);
}

// The segment name is a contract of the header: "/quarn-<uid>-sync-<FNV-1a of the name>".
std::string SegmentName(const std::wstring& strName) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (wchar_t ch : strName) {
        // Each character goes in as four bytes, lowest first, whatever the byte order of the
        // machine: 'a' feeds 0x61, 0, 0, 0. The formula has to match the library's exactly, or the
        // tests below would look at and plant the wrong segment.
        for (int i = 0; i < 4; ++i) {
            hash ^= (static_cast<uint32_t>(ch) >> (8 * i)) & 0xFF;
            // The product is meant to wrap around at 64 bits, which is well defined for unsigned
            // types.
            hash *= 0x100000001b3ULL;
        }
    }
    // Large enough for the longest result: 7 characters of prefix, up to 10 digits of a 32-bit
    // user id, 6 for "-sync-", 16 hex digits and the terminator make 40.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "/quarn-%u-sync-%016llx", static_cast<unsigned>(geteuid()),
                  static_cast<unsigned long long>(hash));
    return buffer;
}

TEST(NamedTest, SegmentIsPrivateToTheUser) {
    const std::wstring strName = UniqueName(L"private");
    Quarn::Mutex mutex(strName.c_str());
    ASSERT_EQ(mutex.IsOpened(), 1);
    // Opens the segment behind the library's back, read-only and without O_CREAT, so it succeeds
    // only if the mutex really made a segment of the computed name.
    const int fd = shm_open(SegmentName(strName).c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    // The mask drops the file type bits; what is left must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST(NamedTest, RefusesASegmentOthersCouldWrite) {
    const std::wstring strName = UniqueName(L"planted");
    const std::string strSegment = SegmentName(strName);
    // O_EXCL makes sure that the segment is new and was made here, before the library sees the
    // name.
    const int fd = shm_open(strSegment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Set explicitly because the mode given to shm_open is reduced by the umask: with the usual
    // 022, 0666 would end up as 0644, which others could not write.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    Quarn::Event event;
    EXPECT_EQ(event.Create(1, 0, strName.c_str()), 0);
    EXPECT_EQ(event.Open(strName.c_str()), 0);
    close(fd);
    // The planted segment has to be removed by hand. Shared memory outlives the descriptor, and
    // the event never took it over.
    shm_unlink(strSegment.c_str());
}

// A name that another user took first, with a segment closed to others or open to everyone:
// every Create and Open of it fails, says why, and leaves the object closed.
TEST(NamedTest, NameTakenByAnotherUserIsRefusedWithTheReason) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a segment of another user";
    }
    Quarn::Mutex mutex;
    Quarn::Event event;
    // The four ways to claim a name, wrapped alike so that one loop can check them. The same two
    // objects are used throughout, so each refused call has to leave them closed for the next one.
    const struct {
        const char* pszCall;
        std::function<int(const wchar_t*)> call;
        std::function<bool()> isClosed;
    } calls[] = {
        {"Mutex::Create", [&](const wchar_t* p) { return mutex.Create(p); },
         [&] { return !mutex.IsOpened() && mutex.GetName().empty(); }},
        {"Mutex::Open", [&](const wchar_t* p) { return mutex.Open(p); },
         [&] { return !mutex.IsOpened() && mutex.GetName().empty(); }},
        {"Event::Create", [&](const wchar_t* p) { return event.Create(1, 1, p); },
         [&] { return !event.IsOpened() && event.GetName().empty(); }},
        {"Event::Open", [&](const wchar_t* p) { return event.Open(p); },
         [&] { return !event.IsOpened() && event.GetName().empty(); }},
    };
    for (const mode_t mode : {0600, 0666}) {
        const std::wstring strName = UniqueName(L"taken");
        const std::string strSegment = SegmentName(strName);
        const int fd = shm_open(strSegment.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        ASSERT_GE(fd, 0);
        // Giving a file to another user is what needs root. Root also normally passes the
        // permission bits, so mode 0600 alone would not explain the refusal; the owner matters.
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
        for (const auto& c : calls) {
            SCOPED_TRACE(::testing::Message() << c.pszCall << ", mode " << std::oct << mode);
            // Cleared first, so that a value left over from an earlier call cannot pass for the
            // reason of this one.
            errno = 0;
            EXPECT_EQ(c.call(strName.c_str()), 0);
            EXPECT_EQ(errno, EACCES);
            EXPECT_TRUE(c.isClosed());
        }
        shm_unlink(strSegment.c_str());
    }
}

// Two processes: the peer is a helper executable of this suite.
class CrossProcessTest : public ::testing::Test {
protected:
    // For peers that need no dialogue: runs the helper to its end and returns its exit status.
    // Start is for the others, which are read from or run side by side while the test goes on.
    static int Run(const std::vector<std::string>& args) {
        return QuarnTest::RunPeer(QUARN_LOCK_PEER, args);
    }
    static std::unique_ptr<QuarnTest::Peer> Start(const std::vector<std::string>& args) {
        return std::make_unique<QuarnTest::Peer>(QUARN_LOCK_PEER, args);
    }

    // gtest builds a new fixture for each test, so every test gets its own name. The UTF-8 form
    // for the helper's command line is derived from it and therefore has to be declared after it.
    const std::wstring m_strName = UniqueName(L"## Quarn Debug Log ##");
    const std::string m_strUtf8Name = Quarn::wcs_to_utf8(m_strName);
};

TEST_F(CrossProcessTest, NamedMutexExcludesAcrossProcesses) {
    QuarnTest::ScratchDir dir;
    const std::string strFile = dir / "counter";
    QuarnTest::WriteFile(strFile, "0");
    const std::vector<std::string> args = {"count", m_strUtf8Name, strFile, "300"};
    auto a = Start(args);
    // Both peers are started before either is waited for, so that their work overlaps. Each adds
    // 300 to the file under the mutex; an unprotected read and write back would lose some and end
    // below 600.
    auto b = Start(args);
    EXPECT_EQ(a->Wait(), 0);
    EXPECT_EQ(b->Wait(), 0);
    EXPECT_EQ(QuarnTest::ReadFile(strFile), "600");
}

TEST_F(CrossProcessTest, MutexHeldByAnotherProcessIsNotOurs) {
    auto peer = Start({"lock", m_strUtf8Name, "unlock"});
    // The peer reports only once it has the lock, so the attempt below is sure to meet a held
    // mutex.
    ASSERT_EQ(peer->ReadLine(), "locked 1");
    Quarn::Mutex mutex(m_strName.c_str());
    ASSERT_EQ(mutex.IsOpened(), 1);
    EXPECT_EQ(mutex.Lock(20), 0);
    EXPECT_EQ(peer->Wait(), 0);  // unlocks
    // Here 1 rather than 0 matters: the peer unlocked before it ended, so the mutex is not
    // abandoned.
    EXPECT_EQ(mutex.Lock(kInfinite), 1);
    mutex.Unlock();
}

TEST_F(CrossProcessTest, OwnerProcessDyingAbandonsTheMutex) {
    // Opened before the peer starts, so that the object outlives the peer. With no other holder it
    // would vanish along with the dead process, and there would be nothing abandoned to take over.
    Quarn::Mutex mutex(m_strName.c_str());
    ASSERT_EQ(mutex.IsOpened(), 1);
    auto peer = Start({"lock", m_strUtf8Name, "abandon"});
    ASSERT_EQ(peer->ReadLine(), "locked 1");
    EXPECT_EQ(mutex.Lock(0), 0);
    EXPECT_EQ(peer->Wait(), 0);           // dies holding it
    EXPECT_EQ(mutex.Lock(kInfinite), 0);  // abandoned, but now ours
    int nOther = -1;
    std::thread([&] { nOther = mutex.Lock(0); }).join();
    EXPECT_EQ(nOther, 0);
    mutex.Unlock();
    EXPECT_EQ(mutex.Lock(0), 1);  // consistent again
    mutex.Unlock();
    // After the recovery another process can lock and unlock the mutex as usual too.
    EXPECT_EQ(Run({"lock", m_strUtf8Name, "unlock"}), 0);
}

TEST_F(CrossProcessTest, EventSetHereWakesAWaiterThere) {
    Quarn::Event event;
    auto peer = Start({"wait", m_strUtf8Name, std::to_string(QuarnTest::kPatienceMs)});
    // Open needs an existing event, so the test first waits for the peer's message that it is
    // there. The peer need not be asleep yet when Set comes: the signal stays until a wait finds
    // it.
    ASSERT_EQ(peer->ReadLine(), "ready");
    ASSERT_EQ(event.Open(m_strName.c_str()), 1);
    event.Set();
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(CrossProcessTest, EventWaitThereTimesOutWithoutSet) {
    // The helper's exit status tells the outcomes apart: 0 when the wait was satisfied, as in the
    // test before, and 1 when it timed out.
    EXPECT_EQ(Run({"wait", m_strUtf8Name, "30"}), 1);
}

TEST_F(CrossProcessTest, EventSetThereWakesAWaiterHere) {
    Quarn::Event event;
    ASSERT_EQ(event.Create(0, 0, m_strName.c_str()), 1);
    int nResult = -1;
    // A plain thread is enough: whether the peer's Set comes before or after the wait begins, the
    // automatic event keeps the signal for it. The event is created first because the peer does
    // not make one itself.
    std::thread waiter([&] { nResult = event.Wait(kInfinite); });
    EXPECT_EQ(Run({"set", m_strUtf8Name}), 0);
    waiter.join();
    EXPECT_EQ(nResult, 1);
}

TEST_F(CrossProcessTest, ObjectOfADeadProcessDisappears) {
    auto peer = Start({"hold", m_strUtf8Name});
    ASSERT_EQ(peer->ReadLine(), "ready");
    {
        // The inner scope closes this handle before the peer ends. Were it still open, the object
        // would rightly survive and the checks below would fail.
        Quarn::Event event;
        ASSERT_EQ(event.Open(m_strName.c_str()), 1);
        EXPECT_EQ(event.Wait(0), 1);  // the peer's signalled event
    }
    EXPECT_EQ(peer->Wait(), 0);  // dies without closing it
    // The helper answers 2 when there is no event of the name to set, so other processes also find
    // it gone.
    EXPECT_EQ(Run({"set", m_strUtf8Name}), 2);
    Quarn::Event event;
    EXPECT_EQ(event.Open(m_strName.c_str()), 0);
    // Unsignalled, unlike the peer's event, so the wait below can tell a new object from the old
    // one.
    ASSERT_EQ(event.Create(1, 0, m_strName.c_str()), 1);
    EXPECT_EQ(event.Wait(0), 0);  // a fresh event
}

// ---- std::chrono time-outs and the standard lock wrappers -------------------------------------

using namespace std::chrono_literals;

// Checked while compiling, which also shows that ToTimeout can be used in constant expressions.
// 1.5 ms becomes 2.
static_assert(Quarn::ToTimeout(1500us) == 2);

TEST(ToTimeoutTest, RoundsUpToWholeMillisecondsAndSaturates) {
    struct Case {
        const char* pszWhat;
        unsigned int nTimeout;
        unsigned int nExpected;
    };
    // Rounding goes up so that a short wait does not turn into a poll: 1 ns gives 1 and 2.25 ms
    // gives 3. Negative values and NaN give 0. From kInfinite milliseconds on the result is
    // kInfinite, even for hours::max(), whose count would overflow if simply converted to
    // milliseconds.
    const Case cases[] = {
        {"zero", Quarn::ToTimeout(0ms), 0},
        {"negative", Quarn::ToTimeout(-5ms), 0},
        {"most negative", Quarn::ToTimeout(std::chrono::nanoseconds::min()), 0},
        {"one nanosecond", Quarn::ToTimeout(1ns), 1},
        {"just under a millisecond", Quarn::ToTimeout(999us), 1},
        {"one millisecond", Quarn::ToTimeout(1ms), 1},
        {"just over a millisecond", Quarn::ToTimeout(1001us), 2},
        {"fractional", Quarn::ToTimeout(std::chrono::duration<double, std::milli>(2.25)), 3},
        {"NaN", Quarn::ToTimeout(std::chrono::duration<double>(std::nan(""))), 0},
        {"seconds", Quarn::ToTimeout(3s), 3000},
        {"longest finite", Quarn::ToTimeout(std::chrono::milliseconds(kInfinite - 1)),
         kInfinite - 1},
        {"infinite", Quarn::ToTimeout(std::chrono::milliseconds(kInfinite)), kInfinite},
        {"milliseconds::max", Quarn::ToTimeout(std::chrono::milliseconds::max()), kInfinite},
        {"hours::max", Quarn::ToTimeout(std::chrono::hours::max()), kInfinite},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.nTimeout, c.nExpected) << c.pszWhat;
    }
}

// What another thread finds of a mutex: closed, free, held by the test, or abandoned by a thread
// that ended while it held it.
enum class MutexState { kClosed, kFree, kHeld, kAbandoned };

// Brings a mutex into one of the four states for a single attempt. Tests build a new one for each
// attempt, since locking changes the state, above all the abandoned one.
struct MutexFixture {
    explicit MutexFixture(MutexState state) {
        if (state == MutexState::kClosed) {
            return;
        }
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_EQ(mutex.Create(), 1);
        if (state == MutexState::kHeld) {
            EXPECT_EQ(mutex.Lock(kInfinite), 1);
        }
        if (state == MutexState::kAbandoned) {
            std::thread([&] { EXPECT_EQ(mutex.Lock(kInfinite), 1); }).join();
        }
    }
    // Matters for kHeld, where this thread still owns the mutex. In the other states it owns
    // nothing or the mutex is closed, and Unlock then has no effect.
    ~MutexFixture() { mutex.Unlock(); }

    // Runs `attempt` on another thread, which then releases what it took, so that the test's own
    // lock is never counted twice and no mutex is destroyed while locked.
    template <class F>
    auto OnAnotherThread(F attempt) {
        decltype(attempt()) result{};
        std::thread([&] {
            result = attempt();
            // Called whatever the attempt returned. Where the lock was not obtained this thread is
            // not the owner and the call does nothing; an abandoned mutex must be released even
            // though Lock returned 0 for it.
            mutex.Unlock();
        }).join();
        return result;
    }

    Quarn::Mutex mutex;
};

TEST(MutexModernTest, TimedFormsAnswerAsTheMillisecondOnes) {
    struct Case {
        MutexState state;
        unsigned int nTimeout;
        std::chrono::milliseconds timeout;
        int nLock;      // Lock(nTimeout)
        bool bTryLock;  // try_lock_for(timeout): owned, abandoned or not
    };
    // The two answers differ only in the abandoned rows: Lock gives 0 there although the caller
    // now owns the mutex, while try_lock_for gives true, because it tells ownership alone.
    const Case cases[] = {
        {MutexState::kClosed, 0, 0ms, 0, false},
        {MutexState::kClosed, 20, 20ms, 0, false},
        {MutexState::kFree, 0, 0ms, 1, true},
        {MutexState::kFree, 20, 20ms, 1, true},
        {MutexState::kHeld, 0, 0ms, 0, false},
        {MutexState::kHeld, 20, 20ms, 0, false},
        {MutexState::kFree, kInfinite, std::chrono::milliseconds::max(), 1, true},
        // Not with a finite time-out: the thread sanitizer does not see a timed lock that takes
        // over an abandoned mutex.
        {MutexState::kAbandoned, 0, 0ms, 0, true},
        {MutexState::kAbandoned, kInfinite, std::chrono::milliseconds::max(), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "state " << static_cast<int>(c.state) << ", " << c.nTimeout << " ms");
        {
            // Every form gets a mutex of its own. The first attempt on an abandoned one takes it
            // over and releases it, so a second attempt would find it merely free.
            MutexFixture fixture(c.state);
            EXPECT_EQ(fixture.OnAnotherThread([&] { return fixture.mutex.Lock(c.nTimeout); }),
                      c.nLock);
        }
        {
            MutexFixture fixture(c.state);
            EXPECT_EQ(fixture.OnAnotherThread([&] { return fixture.mutex.Lock(c.timeout); }),
                      c.nLock != 0);
        }
        {
            MutexFixture fixture(c.state);
            EXPECT_EQ(
                fixture.OnAnotherThread([&] { return fixture.mutex.try_lock_for(c.timeout); }),
                c.bTryLock);
        }
        // try_lock takes no time-out, so it can be compared only with the rows that poll.
        if (c.nTimeout == 0) {
            MutexFixture fixture(c.state);
            EXPECT_EQ(fixture.OnAnotherThread([&] { return fixture.mutex.try_lock(); }),
                      c.bTryLock);
        }
    }
}

TEST(MutexModernTest, AbandonedMutexTakenByTryLockIsOwnedUntilUnlocked) {
    MutexFixture fixture(MutexState::kAbandoned);
    ASSERT_TRUE(fixture.mutex.try_lock());
    // Proves that the true above meant ownership: another thread is kept out until unlock, after
    // which the mutex is an ordinary free one.
    EXPECT_FALSE(fixture.OnAnotherThread([&] { return fixture.mutex.try_lock(); }));
    fixture.mutex.unlock();
    EXPECT_TRUE(fixture.OnAnotherThread([&] { return fixture.mutex.try_lock(); }));
}

TEST(MutexModernTest, LockOfAClosedMutexThrows) {
    Quarn::Mutex mutex;
    // lock() has no return value to report a failure through, so it has to throw. Returning
    // quietly would let the guard's scope run without any protection.
    EXPECT_THROW(std::lock_guard lock(mutex), std::system_error);
}

TEST(MutexModernTest, TryLockUntilAPastDeadlinePolls) {
    MutexFixture fixture(MutexState::kHeld);
    // A deadline already past still allows one attempt without waiting: it fails while the test
    // holds the mutex and succeeds once it is free.
    EXPECT_FALSE(fixture.OnAnotherThread(
        [&] { return fixture.mutex.try_lock_until(std::chrono::steady_clock::now() - 1s); }));
    fixture.mutex.Unlock();
    EXPECT_TRUE(fixture.OnAnotherThread(
        [&] { return fixture.mutex.try_lock_until(std::chrono::steady_clock::now() - 1s); }));
}

TEST(StandardLockTest, ScopedLockOverACsAndAMutexSerialisesIncrements) {
    // Declared const to show that the standard wrappers accept that: they need lock, try_lock and
    // unlock to be callable on a const Cs.
    const Quarn::Cs cs;
    Quarn::Mutex mutex;
    ASSERT_EQ(mutex.Create(), 1);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 5000; ++i) {
            // scoped_lock takes both with the back-off of std::lock, which tries and releases them
            // as needed, so it works only if the two types behave as standard lockables. Two
            // threads with 5000 passes each make 10000.
            std::scoped_lock lock(cs, mutex);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 10000);
    EXPECT_NE(cs.TryLock(), 0);  // both released
    cs.Unlock();
    EXPECT_EQ(mutex.Lock(0), 1);
    mutex.Unlock();
}

TEST(StandardLockTest, UniqueLockTriesACsAsTryLockDoes) {
    const Quarn::Cs cs;
    std::unique_lock held(cs);
    // Starts as true, the opposite of the first answer expected, so that a thread that wrote
    // nothing would be noticed.
    bool bOther = true;
    std::thread([&] { bOther = std::unique_lock(cs, std::try_to_lock).owns_lock(); }).join();
    EXPECT_FALSE(bOther);
    // The temporary lock gives its extra level back at the end of the statement. That leaves one
    // level, and the single unlock below is enough to free the section for the other thread.
    EXPECT_TRUE(std::unique_lock(cs, std::try_to_lock).owns_lock());  // recursive for its owner
    held.unlock();
    std::thread([&] { bOther = std::unique_lock(cs, std::try_to_lock).owns_lock(); }).join();
    EXPECT_TRUE(bOther);
}

TEST(EventModernTest, TimedWaitsAnswerAsTheMillisecondOnes) {
    struct Case {
        const char* pszWhat;
        bool bOpen;
        int nManualReset;
        int nInitialState;
        int nExpected;
    };
    const Case cases[] = {
        {"closed", false, 0, 0, 0},
        {"unsignalled", true, 1, 0, 0},
        {"signalled, manual reset", true, 1, 1, 1},
        {"signalled, automatic reset", true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        for (unsigned int nTimeout : {0u, 20u}) {
            SCOPED_TRACE(::testing::Message() << c.pszWhat << ", " << nTimeout << " ms");
            const std::chrono::milliseconds timeout(nTimeout);
            // Returns nothing because ASSERT_EQ needs a void function. For the closed row it
            // leaves the event unopened, so GetHandle passes null to WaitForHandle further down.
            auto make = [&](Quarn::Event& event) {
                if (c.bOpen) {
                    ASSERT_EQ(event.Create(c.nManualReset, c.nInitialState), 1);
                }
            };
            // Four events, one for each form: a wait on an automatic event uses up its signal, so
            // forms that shared one would spoil each other's result.
            Quarn::Event specified, modern, byHandle, byHandleModern;
            make(specified);
            make(modern);
            make(byHandle);
            make(byHandleModern);
            EXPECT_EQ(specified.Wait(nTimeout), c.nExpected);
            EXPECT_EQ(modern.Wait(timeout), c.nExpected != 0);
            EXPECT_EQ(Quarn::WaitForHandle(byHandle.GetHandle(), nTimeout), c.nExpected);
            EXPECT_EQ(Quarn::WaitForHandle(byHandleModern.GetHandle(), timeout), c.nExpected != 0);
            // An automatic-reset event was reset by the wait, by either form.
            EXPECT_EQ(specified.Wait(0), modern.Wait(0ms) ? 1 : 0);
        }
    }
}

TEST(EventModernTest, TimedWaitWakesOnASetFromAnotherThread) {
    Quarn::Event event;
    ASSERT_EQ(event.Create(0, 0), 1);
    bool bWoken = false;
    // The time-out is a std::chrono duration here, which picks the overload that returns bool.
    Waiter waiter([&] { bWoken = event.Wait(QuarnTest::kPatience); });
    EXPECT_TRUE(waiter.Blocked());
    event.Set();
    waiter.Join();
    EXPECT_TRUE(bWoken);
}

// ---- Open modes of the named objects ----------------------------------------------------------

using Quarn::OpenMode;

// What a handle's create or open found: no object of the name, or a live one (held open by the
// fixture's own handle).
enum class Found { kNothing, kLive };

// One row of the mode table: what is asked for, what is there, and the errno value expected.
// OpenOnly without an object gives ENOENT, CreateOnly on a live one EEXIST; the other combinations
// succeed.
struct ModeCase {
    OpenMode mode;
    Found found;
    int nError;  // 0: opened or created
};

// The modes over both states. OpenOrCreate and OpenOnly answer as the specified Create and Open.
const ModeCase kModeCases[] = {
    {OpenMode::OpenOrCreate, Found::kNothing, 0},  {OpenMode::OpenOrCreate, Found::kLive, 0},
    {OpenMode::OpenOnly, Found::kNothing, ENOENT}, {OpenMode::OpenOnly, Found::kLive, 0},
    {OpenMode::CreateOnly, Found::kNothing, 0},    {OpenMode::CreateOnly, Found::kLive, EEXIST},
};

std::string Describe(const ModeCase& c) {
    return std::to_string(static_cast<int>(c.mode)) +
           (c.found == Found::kLive ? " on a live object" : " on no object");
}

// The specified form that answers as `mode`, where there is one.
int SpecifiedMutex(Quarn::Mutex& mutex, OpenMode mode, const std::wstring& name) {
    // CreateOnly has no specified counterpart and would end up at Create, which accepts an
    // existing object. Callers therefore leave that mode out.
    return mode == OpenMode::OpenOnly ? mutex.Open(name.c_str()) : mutex.Create(name.c_str());
}

TEST(NamedModeTest, MutexModesAnswerAsTheSpecifiedFormsAndCreateOnlyRefusesALiveObject) {
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(Describe(c));
        const std::wstring name = UniqueName(L"mode mutex");
        Quarn::Mutex existing;
        if (c.found == Found::kLive) {
            ASSERT_EQ(existing.Create(name.c_str()), 1);
            // Holding the mutex gives the shared object a state that can be seen through the
            // second handle, which a mutex created afresh would not have.
            ASSERT_EQ(existing.Lock(0), 1);
        }
        Quarn::Mutex modern;
        const Quarn::Expected<void> result = modern.Create(name, c.mode);
        ASSERT_EQ(result.has_value(), c.nError == 0);
        EXPECT_EQ(modern.IsOpened(), c.nError == 0 ? 1 : 0);
        if (c.nError != 0) {
            EXPECT_EQ(result.error().code, c.nError);
            // The message has to name the object, in UTF-8, so that a log entry made from it can
            // be traced.
            EXPECT_NE(result.error().message.find(Quarn::wcs_to_utf8(name)), std::string::npos);
            EXPECT_TRUE(modern.GetName().empty());
        } else {
            EXPECT_EQ(modern.GetName(), name);
            // Joined the fixture's mutex when there was one: held by this thread already, so
            // another thread cannot take it.
            bool bOther = false;
            std::thread([&] {
                bOther = modern.try_lock();
                modern.Unlock();
            }).join();
            // With no object before, the mutex is new and free, so the other thread gets it. With
            // a live one it is the held mutex, so the attempt fails; a separate new mutex would
            // give true here.
            EXPECT_EQ(bOther, c.found == Found::kNothing);
        }
        if (c.mode != OpenMode::CreateOnly) {
            existing.Unlock();
            // Closed first so that the specified form meets the same situation as the modern one
            // did: no object of the name in the one case, only the fixture's in the other.
            modern.Close();
            Quarn::Mutex specified;
            EXPECT_EQ(SpecifiedMutex(specified, c.mode, name), c.nError == 0 ? 1 : 0);
        }
    }
}

TEST(NamedModeTest, EventModesAnswerAsTheSpecifiedFormsAndKeepAnOpenedEventsState) {
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(Describe(c));
        const std::wstring name = UniqueName(L"mode event");
        Quarn::Event existing;
        if (c.found == Found::kLive) {
            ASSERT_EQ(existing.Create(1, 1, name.c_str()), 1);  // manual reset, signalled
        }
        Quarn::Event modern;
        // Asks for automatic reset and no signal, the opposite of the existing event, so that the
        // waits below show whose settings apply.
        const Quarn::Expected<void> result = modern.Create(false, false, name, c.mode);
        ASSERT_EQ(result.has_value(), c.nError == 0);
        if (c.nError != 0) {
            EXPECT_EQ(result.error().code, c.nError);
            EXPECT_EQ(modern.IsOpened(), 0);
        } else {
            // An opened event keeps its mode and state; a new one has those asked for.
            const int nSignalled = c.found == Found::kLive ? 1 : 0;
            // Polled twice to check the mode as well as the state: 1 and 1 is possible only for
            // the manual, signalled event that was there before, while a new one gives 0 and 0.
            EXPECT_EQ(modern.Wait(0), nSignalled);
            EXPECT_EQ(modern.Wait(0), nSignalled);
        }
        if (c.mode != OpenMode::CreateOnly) {
            modern.Close();
            Quarn::Event specified;
            const int nAnswer = c.mode == OpenMode::OpenOnly ? specified.Open(name.c_str())
                                                             : specified.Create(0, 0, name.c_str());
            EXPECT_EQ(nAnswer, c.nError == 0 ? 1 : 0);
        }
    }
}

TEST(NamedModeTest, RefusalsSayWhy) {
    const std::wstring name = UniqueName(L"refusals");
    Quarn::Event event;
    ASSERT_EQ(event.Create(0, 0, name.c_str()), 1);
    struct Case {
        const char* pszWhat;
        std::wstring_view name;
        OpenMode mode;
        int nError;
    };
    // The length is given because the text contains a null character; without it the string would
    // end after the "a" and be an ordinary name.
    const std::wstring withNull(L"a\0b", 3);
    const Case cases[] = {
        {"a name of another kind", name, OpenMode::OpenOrCreate, EEXIST},
        {"a name of another kind, open only", name, OpenMode::OpenOnly, EEXIST},
        {"a null character", withNull, OpenMode::OpenOrCreate, EINVAL},
        {"opening no name", L"", OpenMode::OpenOnly, EINVAL},
    };
    for (const Case& c : cases) {
        // A new mutex for each row, since one left open by an earlier row would be refused for
        // that reason instead.
        Quarn::Mutex mutex;
        const Quarn::Expected<void> result = mutex.Create(c.name, c.mode);
        ASSERT_FALSE(result) << c.pszWhat;
        EXPECT_EQ(result.error().code, c.nError) << c.pszWhat;
        EXPECT_EQ(mutex.IsOpened(), 0) << c.pszWhat;
    }
    EXPECT_EQ(Quarn::Mutex().Create(name.c_str()), 0);  // the specified form refuses it as well

    Quarn::Mutex open;
    ASSERT_TRUE(open.Create(L"", OpenMode::CreateOnly));  // unnamed
    // The name asked for is free, so EBUSY can only come from the object being open already. It
    // stays the unnamed mutex it was.
    const Quarn::Expected<void> again = open.Create(UniqueName(L"other"), OpenMode::OpenOrCreate);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, EBUSY);
    EXPECT_TRUE(open.GetName().empty());
    EXPECT_FALSE(event.Create(false, false, name, OpenMode::OpenOnly));  // already open
}

TEST(NamedModeTest, OfRacingCreateOnlyHandlesExactlyOneWins) {
    // Each handle has its own descriptor, so threads race on the object as processes would.
    constexpr int kThreads = 4;
    for (int nRound = 0; nRound < 100; ++nRound) {
        const std::wstring name = UniqueName(L"race");
        // The handles outlive the threads of their round. If the winner closed its handle early, a
        // slower thread would find no object, create one too, and there would be two winners.
        std::vector<Quarn::Mutex> mutexes(kThreads);
        std::vector<int> errors(kThreads, -1);
        // Holds the threads back until all four have arrived, so that their calls of Create come
        // as close together as possible.
        std::latch ready(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ready.arrive_and_wait();
                // Each thread uses only the mutex and the error slot of its own index, so the
                // vectors need no lock, and the joins below make the results visible to the test.
                const Quarn::Expected<void> result = mutexes[i].Create(name, OpenMode::CreateOnly);
                errors[i] = result ? 0 : result.error().code;
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        int nWinners = 0;
        for (const int nError : errors) {
            nWinners += nError == 0 ? 1 : 0;
            // Losers have to fail with EEXIST. Any other error would mean that a handle met the
            // object half made or half removed.
            EXPECT_TRUE(nError == 0 || nError == EEXIST) << nError;
        }
        ASSERT_EQ(nWinners, 1) << "round " << nRound;
    }
}

TEST_F(CrossProcessTest, CreateOnlyMakesAFreshObjectWhereItsHolderDied) {
    auto peer = Start({"hold", m_strUtf8Name});
    ASSERT_EQ(peer->ReadLine(), "ready");
    EXPECT_EQ(peer->Wait(), 0);  // dies without closing the signalled event
    Quarn::Event event;
    // An object whose only holder has died does not count as live, so CreateOnly succeeds,
    // although it refuses one that is still held.
    ASSERT_TRUE(event.Create(true, false, m_strName, OpenMode::CreateOnly));
    EXPECT_EQ(event.Wait(0), 0);  // a fresh event
    Quarn::Event other;
    // The counterpart: `event` now holds the name, so the same call through a second object is
    // refused.
    const Quarn::Expected<void> again = other.Create(true, false, m_strName, OpenMode::CreateOnly);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, EEXIST);
}

}  // namespace
