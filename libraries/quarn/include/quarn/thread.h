#pragma once

// Threads with a handler or an overridable body, a stop event and kill points.

#include <chrono>

#include "quarn/export.h"
#include "quarn/lock.h"

namespace Quarn {

class Thread;
namespace Impl {
class ThreadRunner;
}

/// The body of a plain `Thread`: attach it with `Thread::SetThreadHandler`. The thread only
/// points at its handler and never owns or deletes it.
class QUARN_API ThreadHandler {
public:
    virtual ~ThreadHandler() = default;

    /// Called in the starting thread just before the new thread is created; 0 cancels the start.
    virtual int OnThreadHandlerPreStart(Thread& thread);
    /// The thread's body, run on the new thread; its result is the thread's exit code.
    virtual unsigned int OnThreadHandlerEntry(Thread& thread) = 0;
};

/// One POSIX thread that runs its handler's body, or its own `OnThreadEntry` in a derived class,
/// with a stop request (a manual-reset stop event), a stop with time-out and an optional forced
/// end.
///
/// States: idle (no thread), running or suspended, stopping (stop event signalled), ended (the
/// body returned, not yet stopped). `StopThread` leads back to idle once the thread has ended, or
/// at once when it forces the end; a start in any other state than idle first stops the previous
/// thread without a time limit. Destroying a `Thread` runs this class's own
/// `StopThread(kInfinite, 1)`: it waits for the thread however long it takes; never destroy a
/// `Thread` from its own body.
///
/// Suspended start: the new thread waits at a gate before its body until `ResumeThread` or
/// `StopThread` opens it.
///
/// Forced end (`StopThread` with `terminate` nonzero after the time-out): there is no
/// asynchronous cancellation. The thread gets a kill request and is detached and abandoned; the
/// `Thread` is idle at once and may be started again. The abandoned thread ends at its next kill
/// point, the library's own waits on that thread: `IsStopThread`, `SleepThread`, `Event::Wait`,
/// `WaitForHandle` (not for a mutex) and the suspended-start gate. There it leaves as through
/// `pthread_exit`: its stack unwinds and destructors run (so `MutexLocker`s and `CsLocker`s
/// release), which a body must not stop (`catch (...)` must rethrow, and kill points must not be
/// reached from `noexcept` code or destructors while a kill may come). A body that never reaches a
/// kill point runs on, detached, until it returns by itself; the handler it uses must outlive it.
///
/// Priorities are the Windows thread priority levels, applied as the thread's nice value:
/// idle (-15) -> 19, lowest (-2) -> 10, below normal (-1) -> 5, normal (0) -> 0,
/// above normal (1) -> -5, highest (2) -> -10, time critical (15) -> -20. Other values are stored
/// but not applied. Raising a thread above its creator's nice value needs CAP_SYS_NICE (or
/// RLIMIT_NICE); without it the thread keeps its nice value. `GetThreadPriority` maps the nice
/// value back to the nearest level: 15..19 -> -15, 8..14 -> -2, 3..7 -> -1, -2..2 -> 0,
/// -7..-3 -> 1, -14..-8 -> 2, -20..-15 -> 15.
///
/// Thread ids are the kernel's `gettid()` values. Calls on one `Thread` from several threads at
/// once are not supported, except the body's calls of `IsStopThread`, `GetThreadId`,
/// `SleepThread` and `YieldThread`.
class QUARN_API Thread {
public:
    /// Idle, with no handler, id 0 and normal priority.
    Thread();
    /// `Thread::StopThread(kInfinite, 1)`: waits for the thread to end.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Attaches the handler (null detaches); takes effect at the next start.
    void SetThreadHandler(ThreadHandler* pHandler) { m_pHandler = pHandler; }
    /// Starts the thread, held at its gate when `nSuspended` is nonzero. A thread that exists is
    /// first stopped without a time limit. Returns nonzero when started; 0 when `OnPreThreadStart`
    /// refused or the thread could not be created.
    int StartThread(int nSuspended = 0);
    /// Signals the stop event, opens the gate of a suspended thread and waits up to `nTimeout` ms
    /// (`kInfinite`: without limit) for the thread to end. An ended thread, or with `nTerminate`
    /// nonzero a forced one (see the class comment), leaves the `Thread` idle. On a time-out
    /// without `nTerminate` nothing changes and the call may be repeated.
    virtual void StopThread(unsigned int nTimeout, int nTerminate);
    /// Signals the stop event if a thread exists, without waiting.
    void StopThreadEvent();
    /// Waits up to `nTimeout` ms for the stop event: 1 if signalled, 0 on time-out or when no stop
    /// event exists. 0 polls. A kill point on the library's threads.
    int IsStopThread(unsigned int nTimeout);
    /// 1 while the thread exists and has not ended.
    int IsThreadRunning() const;
    /// Opens the gate of a suspended thread: 1, or 0 when no thread exists.
    int ResumeThread();
    /// Stores the priority and applies it to the running thread; a stored nonzero priority is
    /// applied at each later start.
    void SetThreadPriority(int nPriority);
    /// The running thread's priority as the system reports it; the stored one when no thread
    /// exists (or when the system cannot tell, e.g. once the thread has ended).
    int GetThreadPriority() const;
    /// The thread handle (null when idle), for `WaitForHandle` (signalled once the thread ended).
    Handle GetHandle() const { return m_hThread; }
    /// The stop event (null when idle), for `WaitForHandle`.
    Handle GetStopThreadEvent() const { return m_hStopEvent; }
    /// The kernel thread id of the last started thread; 0 before the first start.
    unsigned int GetThreadId() const { return m_nThreadId; }
    /// The calling thread's kernel thread id.
    static unsigned int GetCurThreadId();
    /// Offers the rest of the calling thread's time slice to another thread; nonzero if the system
    /// switched to another thread.
    static int YieldThread();
    /// Suspends the calling thread for `nMilliseconds` (`kInfinite`: for ever; 0 yields). A kill
    /// point on the library's threads.
    static void SleepThread(unsigned int nMilliseconds);

    /// Equal when the stored thread ids are equal.
    bool operator==(const Thread& other) const { return m_nThreadId == other.m_nThreadId; }

    // Modern forms

    /// `StopThread` with a `std::chrono` time-out (see `ToTimeout`), calling the overrider of a
    /// derived class; a new name, since an overrider of `StopThread` hides its overloads:
    /// ```
    /// thread.StopThreadFor(2s, true);
    /// ```
    template <class Rep, class Period>
    void StopThreadFor(std::chrono::duration<Rep, Period> timeout, bool bTerminate) {
        StopThread(ToTimeout(timeout), bTerminate ? 1 : 0);
    }
    /// `IsStopThread` with a `std::chrono` time-out: true if the stop event was signalled.
    template <class Rep, class Period>
    [[nodiscard]] bool IsStopThread(std::chrono::duration<Rep, Period> timeout) {
        return IsStopThread(ToTimeout(timeout)) != 0;
    }
    /// `SleepThread` for a `std::chrono` duration (see `ToTimeout`), a kill point as well:
    /// ```
    /// Quarn::Thread::SleepThread(20ms);
    /// ```
    template <class Rep, class Period>
    static void SleepThread(std::chrono::duration<Rep, Period> duration) {
        SleepThread(ToTimeout(duration));
    }

protected:
    /// Called by `StartThread` before the thread is created: 1 without a handler, else the
    /// handler's `OnThreadHandlerPreStart`.
    virtual int OnPreThreadStart();
    /// The thread's body: 0 without a handler, else the handler's `OnThreadHandlerEntry`.
    virtual unsigned int OnThreadEntry();

private:
    friend class Impl::ThreadRunner;

    static unsigned int ThreadEntryProc(void* pThread);
    void ReleaseControl();

    ThreadHandler* m_pHandler;
    Handle m_hThread;
    Handle m_hStopEvent;
    unsigned int m_nThreadId;
    int m_nPriority;
};

}  // namespace Quarn
