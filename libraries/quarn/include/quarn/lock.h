#pragma once

// Critical sections, named and unnamed mutexes and events, and waiting on handles.

#include <bits/pthreadtypes-arch.h>  // the sizes of the pthread types, without their API

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "quarn/expected.h"
#include "quarn/export.h"
#include "quarn/openmode.h"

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

// Modern forms (the time-out of a `std::chrono` duration comes first: the classes use it)

/// The time-out in milliseconds that the waits of the library take for `timeout`: rounded up to
/// whole milliseconds, so that a wait never ends before `timeout` has passed; 0 (a poll) for a
/// zero or negative duration; `kInfinite` (no limit) for `kInfinite` milliseconds or more, such
/// as `std::chrono::milliseconds::max()`.
/// ```
/// event.Wait(Quarn::ToTimeout(250us));  // as event.Wait(1)
/// ```
template <class Rep, class Period>
[[nodiscard]] constexpr unsigned int ToTimeout(std::chrono::duration<Rep, Period> timeout) {
    const double dMilliseconds = std::chrono::duration<double, std::milli>(timeout).count();
    if (!(dMilliseconds > 0)) {
        return 0;
    }
    if (dMilliseconds >= kInfinite) {
        return kInfinite;
    }
    const auto nWhole = static_cast<unsigned int>(dMilliseconds);
    return nWhole < dMilliseconds ? nWhole + 1 : nWhole;
}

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

    // Modern forms

    /// `Lock`, so that a `Cs` is a Lockable for `std::lock_guard`, `std::scoped_lock` and
    /// `std::unique_lock`:
    /// ```
    /// std::scoped_lock lock(cs);
    /// ```
    void lock() const { Lock(); }
    /// `TryLock`: true if entered.
    [[nodiscard]] bool try_lock() const { return TryLock() != 0; }
    /// `Unlock`.
    void unlock() const { Unlock(); }

private:
    bool EnterAgain() const;
    void Enter() const;

    // A pthread_mutex_t and a pthread_t, kept opaque so that this header needs no <pthread.h>;
    // lock.cpp checks that the storage matches the real types.
    alignas(long) mutable unsigned char m_mutex[__SIZEOF_PTHREAD_MUTEX_T];
    mutable std::atomic<unsigned long> m_nOwner{};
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

    // Modern forms

    /// `Lock` with a `std::chrono` time-out (see `ToTimeout`): true when owned normally.
    template <class Rep, class Period>
    [[nodiscard]] bool Lock(std::chrono::duration<Rep, Period> timeout) {
        return Lock(ToTimeout(timeout)) != 0;
    }
    /// Waits without limit for ownership, so that a `Mutex` is a timed Lockable for
    /// `std::lock_guard`, `std::scoped_lock` and `std::unique_lock`. An abandoned mutex counts as
    /// owned (call `Lock` to learn of it). Throws `std::system_error` when ownership is not
    /// obtained (a closed mutex: `std::errc::operation_not_permitted`):
    /// ```
    /// Quarn::Mutex mutex(L"settings");
    /// std::lock_guard lock(mutex);
    /// ```
    void lock();
    /// Takes ownership without waiting: true when owned (also when abandoned).
    [[nodiscard]] bool try_lock() { return Own(0); }
    /// Waits up to `timeout` (see `ToTimeout`) for ownership: true when owned (also when
    /// abandoned).
    template <class Rep, class Period>
    [[nodiscard]] bool try_lock_for(std::chrono::duration<Rep, Period> timeout) {
        return Own(ToTimeout(timeout));
    }
    /// As `try_lock_for` until `deadline`.
    template <class Clock, class Duration>
    [[nodiscard]] bool try_lock_until(std::chrono::time_point<Clock, Duration> deadline) {
        return try_lock_for(deadline - Clock::now());
    }
    /// `Unlock`.
    void unlock() { Unlock(); }
    /// Creates or opens the mutex `name` as `mode` says (see `OpenMode`); an empty name makes an
    /// unnamed mutex except with `OpenMode::OpenOnly` (EINVAL). Fails with EBUSY when already
    /// open, EINVAL for a name that holds a null character, and with the errno of the named
    /// object otherwise (EEXIST, ENOENT, EACCES for one that is not the user's own, ...). Keeps
    /// the name on success.
    [[nodiscard]] Expected<void> Create(std::wstring_view name, OpenMode mode);

private:
    /// Waits up to `nTimeout` ms for ownership: true when the calling thread owns the mutex,
    /// abandoned or not.
    bool Own(unsigned int nTimeout);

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

    // Modern forms

    /// `Wait` with a `std::chrono` time-out (see `ToTimeout`): true when the event was signalled
    /// within it.
    template <class Rep, class Period>
    [[nodiscard]] bool Wait(std::chrono::duration<Rep, Period> timeout) {
        return Wait(ToTimeout(timeout)) != 0;
    }
    /// Creates or opens the event `name` as `mode` says (see `OpenMode`), with manual reset when
    /// `bManualReset` and signalled when `bInitialState` for a new one (an opened event keeps its
    /// mode and state); errors and names as for `Mutex::Create(std::wstring_view, OpenMode)`.
    [[nodiscard]] Expected<void> Create(bool bManualReset, bool bInitialState,
                                        std::wstring_view name, OpenMode mode);

private:
    Handle m_hEvent;
    std::wstring m_strName;
};

// Modern forms

/// `WaitForHandle` with a `std::chrono` time-out (see `ToTimeout`): true when the object was
/// signalled (or the mutex owned normally) within it.
template <class Rep, class Period>
[[nodiscard]] bool WaitForHandle(Handle hObject, std::chrono::duration<Rep, Period> timeout) {
    return WaitForHandle(hObject, ToTimeout(timeout)) != 0;
}

}  // namespace Quarn
