// Threads on pthreads: start gate, stop event, kill requests and sleeps.

#include "quarn/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>

#include "lock_event.h"
#include "lock_wait.h"

namespace Quarn {

namespace {

using Impl::EventCore;
using Impl::FromHandle;
using Impl::ToHandle;
using Impl::WaitObject;

class ThreadControl;

// The stop event of one start; a `Thread`'s `GetStopThreadEvent` points at it.
class StopEvent final : public WaitObject {
public:
    explicit StopEvent(ThreadControl& control) : m_control(control) {}
    int WaitFor(unsigned int nTimeout) override;
    ThreadControl& Control() const { return m_control; }

private:
    ThreadControl& m_control;
};

// The state of one started thread, shared by its `Thread` (through the thread handle and the stop
// event, which count as one reference) and by the thread itself; whoever lets go last frees it.
// As the thread handle it is signalled once the thread has ended.
class ThreadControl final : public WaitObject {
public:
    ThreadControl(Thread* pOwner, bool bSuspended)
        : pThread(pOwner), evGate(true, !bSuspended, false) {}

    int WaitFor(unsigned int nTimeout) override { return evEnded.Wait(nTimeout, true); }

    void Release() {
        if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    void SetRefs(int nRefs) { m_nRefs.store(nRefs, std::memory_order_relaxed); }

    Thread* const pThread;
    pthread_t thread{};
    std::atomic<uint32_t> nKill{0};
    EventCore evStop{true, false, false};
    EventCore evStarted{true, false, false};
    EventCore evGate;
    EventCore evEnded{true, false, false};
    StopEvent stop{*this};
    // Guards the thread's life against a priority change: while `bExited` is false, `nTid` names
    // a live thread of this process.
    std::mutex lifeLock;
    bool bExited = false;
    pid_t nTid = 0;

private:
    std::atomic<int> m_nRefs{1};
};

int StopEvent::WaitFor(unsigned int nTimeout) {
    return m_control.evStop.Wait(nTimeout, true);
}

thread_local ThreadControl* tl_pCurrent = nullptr;

ThreadControl& ControlOf(Handle hThread) {
    return *static_cast<ThreadControl*>(FromHandle(hThread));
}

ThreadControl& ControlOfStopEvent(Handle hStopEvent) {
    return static_cast<StopEvent*>(FromHandle(hStopEvent))->Control();
}

// Windows priority levels and the nice values they are applied as.
struct PriorityLevel {
    int nPriority;
    int nNice;
    int nLowestNice;  // the nice values from here up to the next level's map back to this level
};
constexpr PriorityLevel kLevels[] = {
    {15, -20, -20}, {2, -10, -14}, {1, -5, -7}, {0, 0, -2}, {-1, 5, 3}, {-2, 10, 8}, {-15, 19, 15},
};

bool NiceForPriority(int nPriority, int& nNice) {
    for (const PriorityLevel& level : kLevels) {
        if (level.nPriority == nPriority) {
            nNice = level.nNice;
            return true;
        }
    }
    return false;
}

int PriorityForNice(int nNice) {
    int nPriority = kLevels[0].nPriority;
    for (const PriorityLevel& level : kLevels) {
        if (nNice >= level.nLowestNice) {
            nPriority = level.nPriority;
        }
    }
    return nPriority;
}

void ApplyPriority(ThreadControl& control, int nPriority) {
    int nNice;
    if (!NiceForPriority(nPriority, nNice)) {
        return;
    }
    std::lock_guard<std::mutex> lock(control.lifeLock);
    if (!control.bExited) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(control.nTid), nNice);
    }
}

// Marks the calling thread as one of the library's for its lifetime and, at its end (also when a
// kill unwinds it), records the end and lets go of the control block.
class RunScope {
public:
    explicit RunScope(ThreadControl& control) : m_control(control) {
        tl_pCurrent = &control;
        Impl::SetKillWord(&control.nKill);
    }
    ~RunScope() {
        Impl::SetKillWord(nullptr);
        tl_pCurrent = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_control.lifeLock);
            m_control.bExited = true;
        }
        m_control.evEnded.Set();
        m_control.Release();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    ThreadControl& m_control;
};

}  // namespace

// The start routine of every thread: publishes the thread id, waits at the gate, runs the body.
class Impl::ThreadRunner {
public:
    static void* Run(void* pArgument) {
        ThreadControl& control = *static_cast<ThreadControl*>(pArgument);
        const RunScope scope(control);
        control.nTid = gettid();
        control.pThread->m_nThreadId = static_cast<unsigned int>(control.nTid);
        control.evStarted.Set();
        control.evGate.Wait(kInfinite, true);
        const unsigned int nExitCode = Thread::ThreadEntryProc(control.pThread);
        return reinterpret_cast<void*>(static_cast<uintptr_t>(nExitCode));
    }
};

int ThreadHandler::OnThreadHandlerPreStart(Thread& /*thread*/) {
    return 1;
}

Thread::Thread()
    : m_pHandler(nullptr),
      m_hThread(nullptr),
      m_hStopEvent(nullptr),
      m_nThreadId(0),
      m_nPriority(0) {}

Thread::~Thread() {
    Thread::StopThread(kInfinite, 1);
    ReleaseControl();
}

int Thread::StartThread(int nSuspended) {
    if (m_hThread) {
        StopThread(kInfinite, 1);
    }
    if (!OnPreThreadStart()) {
        return 0;
    }
    ReleaseControl();
    auto* pControl = new (std::nothrow) ThreadControl(this, nSuspended != 0);
    if (pControl == nullptr) {
        return 0;
    }
    m_hStopEvent = ToHandle(&pControl->stop);
    pControl->SetRefs(2);
    if (pthread_create(&pControl->thread, nullptr, &Impl::ThreadRunner::Run, pControl) != 0) {
        pControl->SetRefs(1);
        return 0;
    }
    pControl->evStarted.Wait(kInfinite, false);
    m_hThread = ToHandle(pControl);
    if (m_nPriority != 0) {
        ApplyPriority(*pControl, m_nPriority);
    }
    return 1;
}

void Thread::StopThread(unsigned int nTimeout, int nTerminate) {
    if (!m_hThread) {
        return;
    }
    ThreadControl& control = ControlOf(m_hThread);
    control.evStop.Set();
    control.evGate.Set();
    if (control.evEnded.Wait(nTimeout, false)) {
        pthread_join(control.thread, nullptr);
    } else if (nTerminate) {
        Impl::RequestKill(control.nKill);
        pthread_detach(control.thread);
    } else {
        return;
    }
    ReleaseControl();
}

void Thread::ReleaseControl() {
    if (!m_hStopEvent) {
        return;
    }
    ControlOfStopEvent(m_hStopEvent).Release();
    m_hStopEvent = nullptr;
    m_hThread = nullptr;
}

void Thread::StopThreadEvent() {
    if (m_hThread) {
        ControlOf(m_hThread).evStop.Set();
    }
}

int Thread::IsStopThread(unsigned int nTimeout) {
    // The body asks through the control block it runs with, never touching the members that the
    // owner changes.
    ThreadControl* pCurrent = tl_pCurrent;
    if (pCurrent != nullptr && pCurrent->pThread == this) {
        return pCurrent->evStop.Wait(nTimeout, true);
    }
    return m_hStopEvent ? ControlOfStopEvent(m_hStopEvent).evStop.Wait(nTimeout, true) : 0;
}

int Thread::IsThreadRunning() const {
    return m_hThread && !ControlOf(m_hThread).evEnded.Wait(0, false) ? 1 : 0;
}

int Thread::ResumeThread() {
    if (!m_hThread) {
        return 0;
    }
    ControlOf(m_hThread).evGate.Set();
    return 1;
}

void Thread::SetThreadPriority(int nPriority) {
    m_nPriority = nPriority;
    if (m_hThread) {
        ApplyPriority(ControlOf(m_hThread), nPriority);
    }
}

int Thread::GetThreadPriority() const {
    if (!m_hThread) {
        return m_nPriority;
    }
    ThreadControl& control = ControlOf(m_hThread);
    std::lock_guard<std::mutex> lock(control.lifeLock);
    if (control.bExited) {
        return m_nPriority;
    }
    errno = 0;
    const int nNice = getpriority(PRIO_PROCESS, static_cast<id_t>(control.nTid));
    return nNice == -1 && errno != 0 ? m_nPriority : PriorityForNice(nNice);
}

unsigned int Thread::GetCurThreadId() {
    return static_cast<unsigned int>(gettid());
}

int Thread::YieldThread() {
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_THREAD, &before);
    sched_yield();
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_nvcsw + after.ru_nivcsw != before.ru_nvcsw + before.ru_nivcsw ? 1 : 0;
}

void Thread::SleepThread(unsigned int nMilliseconds) {
    if (nMilliseconds == 0) {
        Impl::KillPoint();
        sched_yield();
        return;
    }
    // Nobody wakes this word: the wait ends at the deadline, or with a kill.
    const std::atomic<uint32_t> never{0};
    const Impl::Deadline deadline(nMilliseconds);
    while (Impl::FutexWait(never, 0, false, deadline, true)) {
    }
}

int Thread::OnPreThreadStart() {
    return m_pHandler ? m_pHandler->OnThreadHandlerPreStart(*this) : 1;
}

unsigned int Thread::OnThreadEntry() {
    return m_pHandler ? m_pHandler->OnThreadHandlerEntry(*this) : 0;
}

unsigned int Thread::ThreadEntryProc(void* pThread) {
    return pThread ? static_cast<Thread*>(pThread)->OnThreadEntry() : 0;
}

}  // namespace Quarn
