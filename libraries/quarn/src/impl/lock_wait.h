#pragma once

// Waiting primitives shared by the thread and lock families: futex waits with an absolute
// deadline, and the kill word of the library's own threads. Internal to the library.

#include <atomic>
#include <cstdint>
#include <ctime>

#include "quarn/lock.h"  // kInfinite

namespace Quarn::Impl {

/// An absolute CLOCK_MONOTONIC deadline taken from a time-out in milliseconds; `kInfinite` has
/// none.
class Deadline {
public:
    explicit Deadline(unsigned int nTimeout);

    /// The deadline, or null for an infinite time-out.
    const timespec* Get() const { return m_bInfinite ? nullptr : &m_tsAt; }
    /// The same moment on the wall clock (CLOCK_REALTIME), for the calls that only take that
    /// clock; false once the deadline has passed. A wait on the wall clock that ends early because
    /// the clock was set forward is re-armed from here.
    bool ToRealtime(timespec& tsAt) const;

private:
    timespec m_tsAt{};
    bool m_bInfinite;
};

/// Blocks while `word` holds `expected`, until a wake-up, the deadline or, for a killable wait on
/// a thread the library started, a kill request (which ends the thread here, see `KillPoint`).
/// `bShared` selects a futex that works across processes (the word lies in shared memory).
/// Returns false when the deadline passed, true otherwise (woken, value changed, or a signal).
bool FutexWait(const std::atomic<uint32_t>& word, uint32_t expected, bool bShared,
               const Deadline& deadline, bool bKillable);

/// Wakes every thread blocked in `FutexWait` on `word`.
void FutexWakeAll(const std::atomic<uint32_t>& word, bool bShared);

/// Adds `nAdd` (below 2048) to `word` and wakes every thread blocked in `FutexWait` on it, in one
/// step of the kernel: a process that dies in the call has done both or neither.
void FutexAddAndWakeAll(std::atomic<uint32_t>& word, uint32_t nAdd, bool bShared);

/// Sets the kill word of the calling thread (null: the thread cannot be killed). A thread the
/// library started sets it on entry and clears it before it ends.
void SetKillWord(std::atomic<uint32_t>* pKill);

/// Requests the end of the thread whose kill word this is and wakes its killable wait, if any.
void RequestKill(std::atomic<uint32_t>& kill);

/// If a kill was requested for the calling thread, ends it here: the kill word is cleared (so the
/// unwinding cannot be interrupted again) and the thread leaves through `pthread_exit`, which
/// unwinds its stack and runs the destructors on it.
void KillPoint();

}  // namespace Quarn::Impl
