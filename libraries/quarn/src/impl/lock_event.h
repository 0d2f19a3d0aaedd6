#pragma once

// The event core that both the `Event` class and a `Thread`'s stop event are built on, and the
// waitable objects behind a `Handle`. Internal to the library.

#include <atomic>
#include <cstdint>

#include "quarn/lock.h"

namespace Quarn::Impl {

/// The state of an event: manual or automatic reset, signalled or not. Lock-free, so it works in
/// shared memory between processes and stays consistent whatever a process dies doing.
struct EventCore {
    std::atomic<uint32_t> nState{0};    // 1 = signalled
    std::atomic<uint32_t> nWaiters{0};  // threads in a futex wait; Set skips the wake-up at 0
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
    bool TryTake();
};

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
