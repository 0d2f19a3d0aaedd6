#pragma once

// The event core that both the `Event` class and a `Thread`'s stop event are built on, and the
// waitable objects behind a `Handle`. Internal to the library.

#include <atomic>
#include <cstdint>

#include "quarn/lock.h"

namespace Quarn::Impl {

class Deadline;

/// The state of an event: manual or automatic reset, signalled or not. Lock-free, so it works in
/// shared memory between processes and stays consistent whatever a process dies doing: a Set that
/// finds a thread asleep signals the event and wakes the sleepers in one system call.
///
/// Two counts of the Sets that signalled the event make its state: `nSequence` counts them in steps
/// of 2 and has bit 0 set while a thread may sleep on it (it is the futex word), `nTaken` holds
/// that count (bit 0 clear) as of the last Reset or automatic reset. The event is signalled while
/// they differ. A waiter of a manual-reset event is released by every Set after its wait began,
/// also when a Reset follows before it runs.
struct EventCore {
    std::atomic<uint32_t> nSequence{0};
    std::atomic<uint32_t> nTaken{0};
    uint32_t nManualReset = 0;
    uint32_t nShared = 0;  // nonzero: lies in memory shared between processes

    EventCore() = default;
    EventCore(bool bManualReset, bool bSignalled, bool bShared);

    /// Signals the event and wakes its waiters.
    void Set();
    /// Makes the event unsignalled.
    void Reset();
    /// Waits up to `nTimeout` ms: 1 when signalled within it (an automatic-reset event is then
    /// unsignalled again), else 0. A killable wait is a kill point.
    int Wait(unsigned int nTimeout, bool bKillable);

private:
    bool Take(uint32_t& nSeen);
    bool Released(uint32_t nBegin, uint32_t& nSeen);
    bool Sleep(uint32_t nSeen, const Deadline& deadline, bool bKillable);
};

/// A test's stop inside `EventCore::Set`: when not null, called at the point where a setter that
/// dies must leave a consistent event, so that a test can end the process there.
extern void (*g_pfnSetStop)();

/// What a `Handle` points at: an object that can be waited for with `WaitForHandle`.
class WaitObject {
public:
    /// Waits up to `nTimeout` ms; 1 when the object was signalled (or acquired) within it.
    virtual int WaitFor(unsigned int nTimeout) = 0;
    virtual ~WaitObject() = default;
};

inline Handle ToHandle(WaitObject* pObject) {
    return static_cast<void*>(pObject);
}
inline WaitObject* FromHandle(Handle hObject) {
    return static_cast<WaitObject*>(hObject);
}

}  // namespace Quarn::Impl
