// The lock-free event core: set, reset and timed, killable waits on a futex.

#include "lock_event.h"

#include "lock_wait.h"

namespace Quarn::Impl {

void (*g_pfnSetStop)() = nullptr;

namespace {

constexpr uint32_t kSleeper = 1;  // bit 0 of the sequence: a thread may sleep on it
constexpr uint32_t kStep = 2;     // one Set in the sequence

uint32_t Count(uint32_t nSequence) {
    return nSequence & ~kSleeper;
}

}  // namespace

EventCore::EventCore(bool bManualReset, bool bSignalled, bool bShared)
    : nSequence(bSignalled ? kStep : 0),
      nManualReset(bManualReset ? 1 : 0),
      nShared(bShared ? 1 : 0) {}

// Every reading of the state takes `nTaken` before `nSequence`: a count of Sets can only grow
// past the taken count, so the two differ only while the event is signalled or after a Set came
// between the readings.
void EventCore::Set() {
    for (;;) {
        const uint32_t nTakenNow = nTaken.load();
        uint32_t nSeen = nSequence.load();
        // An event that is already signalled needs neither a store nor a wake-up: whoever
        // signalled it has woken the threads that slept then, and later waiters find it set.
        // Skipping the store keeps the words' cache line shared while a producer signals an
        // event that its consumer is still working through.
        if (Count(nSeen) != nTakenNow) {
            return;
        }
        if (g_pfnSetStop) {
            g_pfnSetStop();
        }
        if (nSeen & kSleeper) {
            // Adding 1 clears the sleeper bit and carries into the count. The or is the release
            // that publishes this thread's writes to the threads that the kernel's addition
            // wakes; should another Set have cleared the bit meanwhile, the count grows once more,
            // which leaves the event as signalled as that Set did.
            nSequence.fetch_or(kSleeper, std::memory_order_release);
            FutexAddAndWakeAll(nSequence, kSleeper, nShared != 0);
            return;
        }
        // Nobody sleeps: a store is enough, unless a waiter marks itself meanwhile.
        if (nSequence.compare_exchange_strong(nSeen, nSeen + kStep)) {
            return;
        }
    }
}

void EventCore::Reset() {
    uint32_t nSeen = 0;
    Take(nSeen);
}

// Makes the event unsignalled; true when it was signalled. `nSeen` gets the sequence read last.
bool EventCore::Take(uint32_t& nSeen) {
    for (uint32_t nTakenNow = nTaken.load();;) {
        nSeen = nSequence.load();
        if (Count(nSeen) == nTakenNow) {
            return false;
        }
        if (nTaken.compare_exchange_weak(nTakenNow, Count(nSeen))) {
            return true;
        }
    }
}

// Whether a wait that began when the taken count was `nBegin` is over: for a manual-reset event
// when a Set came since, for an automatic-reset one when this call takes the event. `nSeen` gets
// the sequence read.
bool EventCore::Released(uint32_t nBegin, uint32_t& nSeen) {
    if (!nManualReset) {
        return Take(nSeen);
    }
    nSeen = nSequence.load();
    return Count(nSeen) != nBegin;
}

// Marks a sleeper in the sequence `nSeen` and sleeps while the sequence holds it. False when the
// deadline passed; true when woken or when the sequence has moved on.
bool EventCore::Sleep(uint32_t nSeen, const Deadline& deadline, bool bKillable) {
    if (!(nSeen & kSleeper) && !nSequence.compare_exchange_strong(nSeen, nSeen | kSleeper)) {
        return true;
    }
    return FutexWait(nSequence, nSeen | kSleeper, nShared != 0, deadline, bKillable);
}

int EventCore::Wait(unsigned int nTimeout, bool bKillable) {
    if (bKillable) {
        KillPoint();
    }
    const uint32_t nBegin = nTaken.load();
    uint32_t nSeen = 0;
    if (Released(nBegin, nSeen)) {
        return 1;
    }
    if (nTimeout == 0) {
        return 0;
    }
    const Deadline deadline(nTimeout);
    for (;;) {
        const bool bInTime = Sleep(nSeen, deadline, bKillable);
        if (Released(nBegin, nSeen)) {
            return 1;
        }
        if (!bInTime) {
            return 0;
        }
    }
}

}  // namespace Quarn::Impl
