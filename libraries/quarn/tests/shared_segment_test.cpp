// Tests of the named segments of the synchronisation objects.

#include "named_object.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <latch>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "lock_event.h"
#include "quarn/lock.h"
#include "waiting.h"

namespace {

using Quarn::Impl::kDebugLogKind;
using Quarn::Impl::kEventKind;
using Quarn::Impl::kMutexKind;
using Quarn::Impl::NamedSegment;
using Quarn::Impl::SetByteLock;
using Quarn::Impl::SyncObjectName;

// The core that the tests place in a segment.
struct Core {
    std::atomic<uint32_t> nOpens;
    uint32_t nValue;
};
constexpr uint32_t kInitValue = 0x5eed;

// A counter in memory shared with the children that the test forks.
class SharedCounter {
public:
    SharedCounter()
        : m_pCount(static_cast<std::atomic<int>*>(mmap(nullptr, sizeof(std::atomic<int>),
                                                       PROT_READ | PROT_WRITE,
                                                       MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
        new (m_pCount) std::atomic<int>(0);
    }
    ~SharedCounter() { munmap(m_pCount, sizeof(std::atomic<int>)); }
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    std::atomic<int>& operator*() const { return *m_pCount; }

private:
    std::atomic<int>* m_pCount;
};

// A pipe between the test and its children: `Signal` writes one byte, `Wait` reads one, or
// returns at once when every write end is closed (`CloseWriteEnd`, so that one close releases
// all waiters).
class Pipe {
public:
    Pipe() {
        if (pipe2(m_fds, O_CLOEXEC) != 0) {
            m_fds[0] = m_fds[1] = -1;
        }
    }
    ~Pipe() {
        CloseReadEnd();
        CloseWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool IsOpen() const { return m_fds[0] >= 0; }
    void Signal() const {
        const char c = 1;
        while (write(m_fds[1], &c, 1) < 0 && errno == EINTR) {
        }
    }
    /// True for a byte, false at the end.
    bool Wait() const {
        char c = 0;
        ssize_t n;
        while ((n = read(m_fds[0], &c, 1)) < 0 && errno == EINTR) {
        }
        return n == 1;
    }
    void CloseReadEnd() { CloseFd(m_fds[0]); }
    void CloseWriteEnd() { CloseFd(m_fds[1]); }

private:
    static void CloseFd(int& fd) {
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
    }

    int m_fds[2];
};

// Runs `body` in a child process, which exits with its result.
pid_t Fork(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    return pid;
}

// The exit status of `pid`; -1 when it did not exit normally.
int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ShmExists(const std::wstring& strName) {
    const int fd = shm_open(SyncObjectName(strName).c_str(), O_RDONLY, 0);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

class NamedSegmentTest : public ::testing::Test {
protected:
    // A name of this test alone (process id and counter), removed at the end of the test.
    std::wstring Name() {
        static std::atomic<int> s_nCounter{0};
        // Of one length, so that two names give segments of one size.
        m_names.push_back(L"segment test " + std::to_wstring(getpid()) + L"." +
                          std::to_wstring(1000000 + ++s_nCounter));
        return m_names.back();
    }

    void TearDown() override {
        for (const std::wstring& strName : m_names) {
            shm_unlink(SyncObjectName(strName).c_str());
        }
    }

    // Opens the test core; every run of the initialisation counts in `nInits`.
    static Core* Open(NamedSegment& segment, const std::wstring& strName, bool bCreate,
                      std::atomic<int>& nInits, uint32_t nKind = kMutexKind,
                      size_t nCoreSize = sizeof(Core)) {
        return static_cast<Core*>(segment.Open(strName, nKind, nCoreSize, bCreate, [&](void* p) {
            new (p) Core{{0}, kInitValue};
            ++nInits;
        }));
    }

    std::atomic<int> m_nInits{0};

private:
    std::vector<std::wstring> m_names;
};

TEST_F(NamedSegmentTest, EveryHandleOfANameMapsOneCore) {
    const std::wstring strName = Name();
    NamedSegment a, b, c;
    Core* pA = Open(a, strName, true, m_nInits);
    ASSERT_NE(pA, nullptr);
    EXPECT_EQ(pA->nValue, kInitValue);
    pA->nValue = 7;
    Core* pB = Open(b, strName, true, m_nInits);
    Core* pC = Open(c, strName, false, m_nInits);
    ASSERT_NE(pB, nullptr);
    ASSERT_NE(pC, nullptr);
    EXPECT_EQ(m_nInits.load(), 1);
    EXPECT_EQ(pB->nValue, 7u);
    pC->nValue = 8;
    EXPECT_EQ(pA->nValue, 8u);
    EXPECT_TRUE(ShmExists(strName));
}

TEST_F(NamedSegmentTest, OpenWithoutCreateNeedsAnExistingSegment) {
    const std::wstring strName = Name();
    NamedSegment segment;
    EXPECT_EQ(Open(segment, strName, false, m_nInits), nullptr);
    EXPECT_EQ(m_nInits.load(), 0);
    EXPECT_FALSE(ShmExists(strName));
}

TEST_F(NamedSegmentTest, LastCloseRemovesTheName) {
    const std::wstring strName = Name();
    NamedSegment a, b;
    ASSERT_NE(Open(a, strName, true, m_nInits), nullptr);
    Core* pB = Open(b, strName, false, m_nInits);
    ASSERT_NE(pB, nullptr);
    pB->nValue = 7;
    a.Close();
    EXPECT_TRUE(ShmExists(strName));
    EXPECT_EQ(pB->nValue, 7u);
    b.Close();
    EXPECT_FALSE(ShmExists(strName));
    b.Close();
    EXPECT_EQ(Open(a, strName, false, m_nInits), nullptr);

    // A new segment of the name starts afresh; a handle going out of scope closes too.
    {
        NamedSegment c;
        Core* pC = Open(c, strName, true, m_nInits);
        ASSERT_NE(pC, nullptr);
        EXPECT_EQ(pC->nValue, kInitValue);
        EXPECT_EQ(m_nInits.load(), 2);
    }
    EXPECT_FALSE(ShmExists(strName));
}

TEST_F(NamedSegmentTest, RefusesAnotherKindOrCoreSize) {
    const std::wstring strName = Name();
    NamedSegment owner;
    Core* pCore = Open(owner, strName, true, m_nInits);
    ASSERT_NE(pCore, nullptr);
    pCore->nValue = 7;
    struct Mismatch {
        uint32_t nKind;
        size_t nCoreSize;
    };
    const Mismatch mismatches[] = {
        {kEventKind, sizeof(Core)},
        {kDebugLogKind, sizeof(Core)},
        {kMutexKind, sizeof(Core) + 8},
        {kMutexKind, sizeof(Core) - 4},
    };
    for (const Mismatch& m : mismatches) {
        for (const bool bCreate : {true, false}) {
            NamedSegment other;
            errno = 0;
            EXPECT_EQ(Open(other, strName, bCreate, m_nInits, m.nKind, m.nCoreSize), nullptr)
                << "kind " << m.nKind << ", core size " << m.nCoreSize << ", create " << bCreate;
            EXPECT_EQ(errno, EEXIST)
                << "kind " << m.nKind << ", core size " << m.nCoreSize << ", create " << bCreate;
        }
    }
    EXPECT_EQ(m_nInits.load(), 1);
    EXPECT_EQ(pCore->nValue, 7u);
    NamedSegment again;
    ASSERT_NE(Open(again, strName, false, m_nInits), nullptr);
    owner.Close();
    again.Close();
    EXPECT_FALSE(ShmExists(strName));
}

// Two names whose hashes collide: the name of one segment is given to the other's file.
TEST_F(NamedSegmentTest, RefusesASegmentThatHoldsAnotherName) {
    const std::wstring strName = Name();
    const std::wstring strOther = Name();
    ASSERT_EQ(strName.size(), strOther.size());  // so that the segments have one size
    NamedSegment other;
    ASSERT_NE(Open(other, strOther, true, m_nInits), nullptr);
    const std::string strPath = "/dev/shm" + SyncObjectName(strName);
    ASSERT_EQ(link(("/dev/shm" + SyncObjectName(strOther)).c_str(), strPath.c_str()), 0)
        << "errno " << errno;
    ASSERT_TRUE(ShmExists(strName));
    for (const bool bCreate : {true, false}) {
        NamedSegment segment;
        EXPECT_EQ(Open(segment, strName, bCreate, m_nInits), nullptr) << "create " << bCreate;
    }
    EXPECT_EQ(m_nInits.load(), 1);
}

// An open that reaches a segment while its last holder removes it: the test plays that holder,
// holding the guard lock of the segment while the open waits for it, and removes the name.
TEST_F(NamedSegmentTest, OpenOfASegmentBeingRemovedStartsOver) {
    const std::wstring strName = Name();
    const std::string strShmName = SyncObjectName(strName);
    NamedSegment old;
    Core* pOld = Open(old, strName, true, m_nInits);
    ASSERT_NE(pOld, nullptr);
    pOld->nValue = 7;
    const int fd = shm_open(strShmName.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SetByteLock(fd, Quarn::Impl::kGuardByte, F_WRLCK, true));
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ("/dev/shm" + strShmName).c_str(), IN_OPEN), 0);

    NamedSegment segment;
    Core* pCore = nullptr;
    std::thread opener([&] { pCore = Open(segment, strName, true, m_nInits); });
    alignas(inotify_event) char event[sizeof(inotify_event) + 256];
    EXPECT_GT(read(watch, event, sizeof event), 0);  // the opener has the segment's file open
    close(watch);
    shm_unlink(strShmName.c_str());
    SetByteLock(fd, Quarn::Impl::kGuardByte, F_UNLCK, false);
    close(fd);
    opener.join();

    ASSERT_NE(pCore, nullptr);
    EXPECT_EQ(pCore->nValue, kInitValue);  // a new segment, not the removed one
    EXPECT_EQ(m_nInits.load(), 2);
    EXPECT_TRUE(ShmExists(strName));
    // Closing the handle on the removed segment leaves the new one its name.
    old.Close();
    EXPECT_TRUE(ShmExists(strName));
    segment.Close();
    EXPECT_FALSE(ShmExists(strName));
}

TEST_F(NamedSegmentTest, RacingThreadsInitialiseOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        const std::wstring strName = Name();
        std::atomic<int> nInits{0};
        std::atomic<int> nFailures{0};
        std::barrier start(kThreads);
        std::barrier opened(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                NamedSegment segment;
                start.arrive_and_wait();
                Core* pCore = Open(segment, strName, true, nInits);
                if (pCore != nullptr) {
                    ++pCore->nOpens;
                }
                opened.arrive_and_wait();  // nobody closes before all have opened
                if (pCore == nullptr || pCore->nOpens.load() != static_cast<uint32_t>(kThreads)) {
                    ++nFailures;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(nInits.load(), 1) << "round " << nRound;
        EXPECT_EQ(nFailures.load(), 0) << "round " << nRound;
        EXPECT_FALSE(ShmExists(strName)) << "round " << nRound;
    }
}

// Many threads opening and closing one name at once: every open succeeds, whichever close it
// meets.
TEST_F(NamedSegmentTest, OpensRacingWithTheLastCloseSucceed) {
    constexpr int kThreads = 8;
    constexpr int kIterations = 300;
    const std::wstring strName = Name();
    std::atomic<int> nInits{0};
    std::atomic<int> nFailures{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int n = 0; n < kIterations; ++n) {
                NamedSegment segment;
                Core* pCore = Open(segment, strName, true, nInits);
                if (pCore == nullptr || pCore->nValue != kInitValue) {
                    ++nFailures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_GE(nInits.load(), 1);
    EXPECT_FALSE(ShmExists(strName));
}

TEST_F(NamedSegmentTest, RacingProcessesInitialiseOnce) {
    constexpr int kChildren = 4;
    const std::wstring strName = Name();
    SharedCounter nInits;
    Pipe start, ready, release;
    ASSERT_TRUE(start.IsOpen() && ready.IsOpen() && release.IsOpen());
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t pid = Fork([&] {
            start.CloseWriteEnd();
            release.CloseWriteEnd();
            start.Wait();
            NamedSegment segment;
            Core* pCore = Open(segment, strName, true, *nInits);
            if (pCore != nullptr) {
                ++pCore->nOpens;
            }
            ready.Signal();
            release.Wait();  // everyone keeps the segment until the test has looked
            segment.Close();
            return pCore != nullptr ? 0 : 1;
        });
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    start.CloseWriteEnd();
    ready.CloseWriteEnd();
    int nReady = 0;
    while (nReady < kChildren && ready.Wait()) {
        ++nReady;
    }
    EXPECT_EQ(nReady, kChildren);
    EXPECT_EQ((*nInits).load(), 1);
    NamedSegment segment;
    std::atomic<int> nParentInits{0};
    Core* pCore = Open(segment, strName, false, nParentInits);
    ASSERT_NE(pCore, nullptr);
    EXPECT_EQ(pCore->nOpens.load(), static_cast<uint32_t>(kChildren));
    release.CloseWriteEnd();
    for (const pid_t pid : children) {
        EXPECT_EQ(WaitExit(pid), 0);
    }
    EXPECT_TRUE(ShmExists(strName));
    segment.Close();
    EXPECT_FALSE(ShmExists(strName));
}

// A child opens the segment and dies without closing it.
TEST_F(NamedSegmentTest, SegmentOfDeadHoldersStartsAfresh) {
    enum class Death { kKilled, kExited };
    for (const Death death : {Death::kKilled, Death::kExited}) {
        for (const bool bCreate : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (death == Death::kKilled ? "killed" : "exited")
                                              << ", create " << bCreate);
            const std::wstring strName = Name();
            SharedCounter nInits;
            Pipe ready, hold;
            ASSERT_TRUE(ready.IsOpen() && hold.IsOpen());
            const pid_t pid = Fork([&] {
                hold.CloseWriteEnd();
                NamedSegment segment;
                Core* pCore = Open(segment, strName, true, *nInits);
                if (pCore == nullptr) {
                    return 1;
                }
                pCore->nValue = 42;
                ready.Signal();
                if (death == Death::kKilled) {
                    hold.Wait();
                }
                _exit(0);  // without closing the segment
            });
            ASSERT_GT(pid, 0);
            ready.CloseWriteEnd();
            ASSERT_TRUE(ready.Wait());
            if (death == Death::kKilled) {
                kill(pid, SIGKILL);
                EXPECT_EQ(WaitExit(pid), -1);
            } else {
                EXPECT_EQ(WaitExit(pid), 0);
            }
            ASSERT_TRUE(ShmExists(strName));  // left behind

            NamedSegment segment;
            Core* pCore = Open(segment, strName, bCreate, *nInits);
            if (bCreate) {
                ASSERT_NE(pCore, nullptr);
                EXPECT_EQ(pCore->nValue, kInitValue);
                EXPECT_EQ((*nInits).load(), 2);
                segment.Close();
            } else {
                EXPECT_EQ(pCore, nullptr);
                EXPECT_EQ((*nInits).load(), 1);
            }
            EXPECT_FALSE(ShmExists(strName));
        }
    }
}

// A child made by fork shares its parent's handle (and its locks): it may close it, or open the
// segment again through it, without taking the segment from the parent.
TEST_F(NamedSegmentTest, ChildOfAForkLeavesTheSegmentToItsParent) {
    for (const bool bReopen : {false, true}) {
        SCOPED_TRACE(bReopen ? "reopen" : "close");
        const std::wstring strName = Name();
        SharedCounter nInits;
        NamedSegment segment;
        Core* pCore = Open(segment, strName, true, *nInits);
        ASSERT_NE(pCore, nullptr);
        pCore->nValue = 7;
        const pid_t pid = Fork([&] {
            if (!bReopen) {
                segment.Close();
                return 0;
            }
            Core* pChild = Open(segment, strName, false, *nInits);
            if (pChild == nullptr || pChild->nValue != 7) {
                return 1;
            }
            pChild->nValue = 8;
            segment.Close();
            return 0;
        });
        ASSERT_GT(pid, 0);
        ASSERT_EQ(WaitExit(pid), 0);
        EXPECT_EQ(pCore->nValue, bReopen ? 8u : 7u);
        EXPECT_TRUE(ShmExists(strName));
        NamedSegment other;
        Core* pOther = Open(other, strName, false, *nInits);
        ASSERT_NE(pOther, nullptr);
        EXPECT_EQ(pOther->nValue, pCore->nValue);
        EXPECT_EQ((*nInits).load(), 1);
        other.Close();
        segment.Close();
        EXPECT_FALSE(ShmExists(strName));
    }
}

// Where the forked setter of a test stops: it says so on this pipe and sleeps until it is killed.
const Pipe* g_pSetStopped = nullptr;

void StopInSet() {
    g_pSetStopped->Signal();
    for (;;) {
        pause();
    }
}

// A process that dies in the middle of setting a named event (the test stops it there and kills
// it) leaves the event usable: the next Set wakes the waiter that slept through the dead one.
TEST_F(NamedSegmentTest, SetterDyingInTheMiddleOfSetLeavesTheEventUsable) {
    for (const int nManualReset : {1, 0}) {
        SCOPED_TRACE(nManualReset ? "manual reset" : "automatic reset");
        Quarn::Event event;
        ASSERT_EQ(event.Create(nManualReset, 0, Name().c_str()), 1);
        Pipe go, stopped;
        ASSERT_TRUE(go.IsOpen() && stopped.IsOpen());
        const pid_t pid = Fork([&] {
            go.CloseWriteEnd();
            if (!go.Wait()) {
                return 1;
            }
            g_pSetStopped = &stopped;
            Quarn::Impl::g_pfnSetStop = StopInSet;
            event.Set();
            return 2;  // not reached
        });
        ASSERT_GT(pid, 0);
        go.CloseReadEnd();
        stopped.CloseWriteEnd();

        std::atomic<pid_t> nWaiterTid{0};
        QuarnTest::Signal started, released;
        int nResult = -1;
        // Its own time-out is longer than the test's patience, which decides.
        std::thread waiter([&] {
            nWaiterTid = gettid();
            started.Raise();
            nResult = event.Wait(2 * QuarnTest::kPatienceMs);
            released.Raise();
        });
        ASSERT_TRUE(started.WaitFor());
        EXPECT_TRUE(QuarnTest::WaitUntilBlocked(nWaiterTid.load()));
        go.Signal();
        EXPECT_TRUE(stopped.Wait());
        kill(pid, SIGKILL);
        EXPECT_EQ(WaitExit(pid), -1);

        event.Set();
        EXPECT_TRUE(released.WaitFor());
        waiter.join();
        EXPECT_EQ(nResult, 1);
        EXPECT_EQ(event.Wait(0), nManualReset);
    }
}

}  // namespace
