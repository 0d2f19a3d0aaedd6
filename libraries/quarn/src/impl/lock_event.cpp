// The lock-free event core: set, reset and timed, killable waits on a futex.

#include "lock_event.h"

#include "lock_wait.h"

namespace Quarn::Impl {

EventCore::EventCore(bool bManualReset, bool bSignalled, bool bShared)
    : nState(bSignalled ? 1 : 0), nManualReset(bManualReset ? 1 : 0), nShared(bShared ? 1 : 0) {}

void EventCore::Set() {
    // An event that is already signalled needs neither the store nor a wake-up: whoever
    // signalled it has woken the waiters that were asleep then, and later waiters find it set.
    // Skipping the store keeps the word's cache line shared while a producer signals an event
    // that its consumer is still working through.
    if (nState.load() == 1)
        return;
    nState.store(1);
    if (nWaiters.load() != 0)
        FutexWakeAll(nState, nShared != 0);
}

void EventCore::Reset() {
    nState.store(0);
}

bool EventCore::TryTake() {
    if (nManualReset)
        return nState.load(std::memory_order_acquire) == 1;
    uint32_t signalled = 1;
    return nState.load(std::memory_order_relaxed) == 1 &&
           nState.compare_exchange_strong(signalled, 0, std::memory_order_acq_rel);
}

namespace {

// Counts the calling thread among an event's waiters for its lifetime, also when a kill unwinds
// the wait.
class WaiterCount {
public:
    explicit WaiterCount(std::atomic<uint32_t>& waiters) : m_waiters(waiters) {
        m_waiters.fetch_add(1);
    }
    ~WaiterCount() { m_waiters.fetch_sub(1); }
    WaiterCount(const WaiterCount&) = delete;
    WaiterCount& operator=(const WaiterCount&) = delete;

private:
    std::atomic<uint32_t>& m_waiters;
};

}  // namespace

int EventCore::Wait(unsigned int nTimeout, bool bKillable) {
    if (bKillable)
        KillPoint();
    if (TryTake())
        return 1;
    if (nTimeout == 0)
        return 0;
    const Deadline deadline(nTimeout);
    for (;;) {
        bool bInTime;
        {
            WaiterCount count(nWaiters);
            bInTime = FutexWait(nState, 0, nShared != 0, deadline, bKillable);
        }
        if (TryTake())
            return 1;
        if (!bInTime)
            return 0;
    }
}

}  // namespace Quarn::Impl
