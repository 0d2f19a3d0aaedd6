#pragma once

// Critical sections, named and unnamed mutexes and events, and waiting on handles.

#include <pthread.h>

#include <atomic>

#include <string>

#include "quarn/export.h"

namespace Quarn {

/// A system handle: an opaque pointer to a waitable object of the library. `Mutex::GetHandle`,
/// `Event::GetHandle`, `Thread::GetHandle` and `Thread::GetStopThreadEvent` hand one out; it
/// stays valid while its owner keeps the object open and is waited for with `WaitForHandle`.
/// Null means "no object".
using Handle = void*;

/// The infinite time-out (all 32 bits set): a wait with it ends only when its object is
/// signalled.
inline constexpr unsigned int kInfinite = 0xFFFFFFFFu;

/// Waits up to `nTimeout` milliseconds for the object behind `hObject`: an event until it is
/// signalled (an automatic-reset event is then reset), a mutex until the caller owns it, a
/// thread handle until the thread has ended, a stop event until it is signalled. Returns 1 when
/// that happened within the time-out, 0 on time-out, for a null handle and when a mutex was
/// abandoned (the caller then owns it, as with `Mutex::Lock`). A time-out of 0 polls. On a thread
/// the library started, a wait for anything but a mutex is a kill point (see `Thread`).
QUARN_API int WaitForHandle(Handle hObject, unsigned int nTimeout);

/// An in-process critical section. Recursive: the owning thread may lock again and must then
/// unlock as often. Every operation is const, so a `Cs` can be locked through a const reference.
class QUARN_API Cs {
public:
    Cs();
    /// Destroys the critical section; it must not be held.
    ~Cs();
    Cs(const Cs&) = delete;
    Cs& operator=(const Cs&) = delete;

    /// Enters the critical section, waiting as long as needed.
    void Lock() const;
    /// Enters without waiting if possible: nonzero if entered, 0 if another thread holds it.
    int TryLock() const;
    /// Leaves the critical section once.
    void Unlock() const;

private:
    bool EnterAgain() const;
    void Enter() const;

    mutable pthread_mutex_t m_mutex;
    mutable std::atomic<pthread_t> m_nOwner{};
    mutable unsigned int m_nDepth = 0;
};

/// Scoped lock on a `Cs`: locks it on construction and unlocks it on destruction. The `Cs` is not
/// owned and must outlive the locker.
class QUARN_API CsLocker {
public:
    /// Locks `cs`.
    explicit CsLocker(const Cs& cs);
    ~CsLocker();
    CsLocker(const CsLocker&) = delete;
    CsLocker& operator=(const CsLocker&) = delete;

private:
    const Cs* m_pCs;
};

/// A mutex that can be named and so shared between the processes of the same user.
///
/// The mutex is recursive: its owning thread may lock it again and must then unlock it as often.
/// Only the owning thread can unlock it, through the object it locked it with. When the owner ends
/// (thread exit or process death) without unlocking, the next `Lock` gets the mutex but answers 0:
/// the mutex was abandoned and whatever it guards may be inconsistent. `Close` (and the destructor)
/// first releases the locks the calling thread took through this object.
///
/// Named objects: the mutexes and events of one user share one name space (a mutex cannot be
/// opened under the name of an event); a name may hold any characters. Such an object lives in a
/// POSIX shared-memory segment private to the user (mode 0600, the user id in its name) and is
/// removed with its last open object: by the last `Close` of a process, or, when the last
/// process that had it open died, by the next `Create` (which makes a fresh object) or `Open`
/// (which then fails). A child made by `fork` shares its parent's objects; closing them there
/// leaves them to the parent. An unnamed object is private to the object that created it.
class QUARN_API Mutex {
public:
    /// A closed mutex with an empty name.
    Mutex();
    /// As `Mutex()`, then `Create(pszName)`; test the outcome with `IsOpened`.
    explicit Mutex(const wchar_t* pszName);
    /// Closes the mutex.
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    /// Creates an unowned mutex, or opens the existing one of a non-empty `pszName`. Returns 0
    /// when already open or on failure, else 1 and keeps the name.
    int Create(const wchar_t* pszName = nullptr);
    /// Opens the existing mutex `pszName`. Returns 0 when already open, for a null or empty name,
    /// when no such mutex exists or on failure, else 1 and keeps the name.
    int Open(const wchar_t* pszName);
    /// Closes the mutex if open; always clears the name.
    void Close();
    /// 1 if open.
    int IsOpened() const;
    /// Waits up to `nTimeout` ms for ownership. 1 when owned normally; 0 when not open, on
    /// time-out or failure, and when the mutex was abandoned (the caller then owns it). With
    /// `kInfinite` it first tries briefly (bounded, well under a millisecond) without sleeping.
    int Lock(unsigned int nTimeout = kInfinite);
    /// Releases one ownership of the calling thread, if open.
    void Unlock();
    /// The handle (null when closed).
    Handle GetHandle() const { return m_hMutex; }
    /// The name given to the successful `Create` or `Open`; empty otherwise.
    const std::wstring& GetName() const { return m_strName; }

private:
    Handle m_hMutex;
    std::wstring m_strName;
};

/// Scoped lock on a `Mutex`: `Lock(kInfinite)` on construction (its result ignored), `Unlock` on
/// destruction. The `Mutex` is not owned and must outlive the locker.
class QUARN_API MutexLocker {
public:
    /// Locks `mutex` (`Lock(kInfinite)`).
    explicit MutexLocker(Mutex& mutex);
    ~MutexLocker();
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex* m_pMutex;
};

/// An event object with manual or automatic reset that can be named and so shared between the
/// processes of the same user (names as for `Mutex`). A manual-reset event stays signalled until
/// `Reset`, and its `Set` releases every thread that waits then, also when a `Reset` follows
/// before they run; an automatic-reset event releases one waiter and is unsignalled again. A named
/// event stays usable when a process dies in the middle of a call on it. On a thread the library
/// started, `Wait` is a kill point (see `Thread`).
class QUARN_API Event {
public:
    /// A closed event with an empty name.
    Event();
    /// Closes the event.
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    /// Creates an event, manual reset when `nManualReset` is nonzero, signalled when
    /// `nInitialState` is nonzero; for a non-empty `pszName` that exists, opens that event (its
    /// reset mode and state are kept). Returns 0 when already open or on failure, else 1 and keeps
    /// the name.
    int Create(int nManualReset, int nInitialState, const wchar_t* pszName = nullptr);
    /// Opens the existing event `pszName`. Returns 0 when already open, for a null or empty name,
    /// when no such event exists or on failure, else 1 and keeps the name.
    int Open(const wchar_t* pszName);
    /// Closes the event if open; always clears the name.
    void Close();
    /// 1 if open.
    int IsOpened() const;
    /// Signals the event: 1 when done, 0 when not open.
    int Set();
    /// Makes the event unsignalled: 1 when done, 0 when not open.
    int Reset();
    /// Waits up to `nTimeout` ms: 1 when the event was signalled within it, 0 on time-out or when
    /// not open. A time-out of 0 polls.
    int Wait(unsigned int nTimeout);
    /// The handle (null when closed), for `WaitForHandle`.
    Handle GetHandle() const { return m_hEvent; }
    /// The name given to the successful `Create` or `Open`; empty otherwise.
    const std::wstring& GetName() const { return m_strName; }

private:
    Handle m_hEvent;
    std::wstring m_strName;
};

}  // namespace Quarn
