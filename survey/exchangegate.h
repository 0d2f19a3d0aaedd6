#pragma once

#include <cstdint>

namespace Corvane {

/// The exchanges in flight and those that have ended, for the rule on exchanges that found no
/// descriptor for their socket: such an exchange has not asked its camera; it tries again once
/// another exchange has ended and given its descriptors back, and gives up only when none is
/// left in flight to free any. Not locked: its owner guards it.
class ExchangeCount {
public:
    /// What an exchange that failed for want of descriptors does next.
    enum class Next { Retry, Wait, GiveUp };

    /// An exchange begins; the count of ended exchanges, for After.
    uint64_t Begin() {
        ++m_nRunning;
        return m_nEnded;
    }
    /// An exchange ends; bReleased when it had its descriptors (it did not fail for want of
    /// them).
    void End(bool bReleased) {
        --m_nRunning;
        m_nEnded += bReleased ? 1 : 0;
    }
    /// For an exchange that began at nEnded, failed for want of descriptors and has ended: Retry
    /// when another exchange has ended since, GiveUp when none is in flight (nothing will free
    /// a descriptor), else Wait for the next end.
    Next After(uint64_t nEnded) const {
        if (m_nEnded != nEnded) {
            return Next::Retry;
        }
        return m_nRunning == 0 ? Next::GiveUp : Next::Wait;
    }

private:
    int m_nRunning = 0;
    uint64_t m_nEnded = 0;
};

}  // namespace Corvane
