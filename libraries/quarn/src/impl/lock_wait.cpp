// Futex waits with a monotonic deadline, and the kill word that ends a thread of the library at
// its next killable wait.

#include "lock_wait.h"

#include <linux/futex.h>
#include <linux/time_types.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Quarn::Impl {

namespace {

thread_local std::atomic<uint32_t>* tl_pKill = nullptr;

// Cleared when the kernel lacks futex_waitv: killable waits then notice a kill only when they
// wake for another reason.
std::atomic<bool> g_bWaitvAvailable{true};

uint32_t* WordAddress(const std::atomic<uint32_t>& word) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word));
}

long WaitOne(const std::atomic<uint32_t>& word, uint32_t expected, bool bShared,
             const Deadline& deadline) {
    const int op = FUTEX_WAIT_BITSET | (bShared ? 0 : FUTEX_PRIVATE_FLAG);
    return syscall(SYS_futex, WordAddress(word), op, expected, deadline.Get(), nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

// Waits on `word` and on the kill word at once; -1 with ENOSYS when the kernel cannot.
long WaitWithKill(const std::atomic<uint32_t>& word, uint32_t expected, bool bShared,
                  const Deadline& deadline, const std::atomic<uint32_t>& kill) {
    futex_waitv waiters[2] = {};
    waiters[0].val = expected;
    waiters[0].uaddr = reinterpret_cast<uintptr_t>(WordAddress(word));
    waiters[0].flags = FUTEX_32 | (bShared ? 0 : FUTEX_PRIVATE_FLAG);
    waiters[1].val = 0;
    waiters[1].uaddr = reinterpret_cast<uintptr_t>(WordAddress(kill));
    waiters[1].flags = FUTEX_32 | FUTEX_PRIVATE_FLAG;
    __kernel_timespec at{};
    const timespec* pAt = deadline.Get();
    if (pAt) {
        at.tv_sec = pAt->tv_sec;
        at.tv_nsec = pAt->tv_nsec;
    }
    return syscall(SYS_futex_waitv, waiters, 2, 0, pAt ? &at : nullptr, CLOCK_MONOTONIC);
}

}  // namespace

Deadline::Deadline(unsigned int nTimeout) : m_bInfinite(nTimeout == kInfinite) {
    if (m_bInfinite) {
        return;
    }
    clock_gettime(CLOCK_MONOTONIC, &m_tsAt);
    m_tsAt.tv_sec += nTimeout / 1000;
    m_tsAt.tv_nsec += static_cast<long>(nTimeout % 1000) * 1000000L;
    if (m_tsAt.tv_nsec >= 1000000000L) {
        m_tsAt.tv_sec += 1;
        m_tsAt.tv_nsec -= 1000000000L;
    }
}

bool Deadline::ToRealtime(timespec& tsAt) const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long nLeft = (m_tsAt.tv_sec - now.tv_sec) * 1000000000LL + (m_tsAt.tv_nsec - now.tv_nsec);
    if (nLeft <= 0) {
        return false;
    }
    clock_gettime(CLOCK_REALTIME, &tsAt);
    nLeft += tsAt.tv_nsec;
    tsAt.tv_sec += static_cast<time_t>(nLeft / 1000000000LL);
    tsAt.tv_nsec = static_cast<long>(nLeft % 1000000000LL);
    return true;
}

bool FutexWait(const std::atomic<uint32_t>& word, uint32_t expected, bool bShared,
               const Deadline& deadline, bool bKillable) {
    const std::atomic<uint32_t>* pKill = bKillable ? tl_pKill : nullptr;
    if (pKill) {
        KillPoint();
    }
    long result;
    if (pKill && g_bWaitvAvailable.load(std::memory_order_relaxed)) {
        result = WaitWithKill(word, expected, bShared, deadline, *pKill);
        if (result < 0 && errno == ENOSYS) {
            g_bWaitvAvailable.store(false, std::memory_order_relaxed);
            result = WaitOne(word, expected, bShared, deadline);
        }
    } else {
        result = WaitOne(word, expected, bShared, deadline);
    }
    const bool bTimedOut = result < 0 && errno == ETIMEDOUT;
    if (pKill) {
        KillPoint();
    }
    return !bTimedOut;
}

void FutexWakeAll(const std::atomic<uint32_t>& word, bool bShared) {
    const int op = FUTEX_WAKE | (bShared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, WordAddress(word), op, INT_MAX, nullptr, nullptr, 0);
}

void FutexAddAndWakeAll(std::atomic<uint32_t>& word, uint32_t nAdd, bool bShared) {
    const int op = FUTEX_WAKE_OP | (bShared ? 0 : FUTEX_PRIVATE_FLAG);
    // The second word is the first one, and the number of its waiters to wake on a match (passed
    // in the time-out's place) is 0: the operation only adds.
    const int nOperation = FUTEX_OP(FUTEX_OP_ADD, static_cast<int>(nAdd), FUTEX_OP_CMP_EQ, 0);
    const long result =
        syscall(SYS_futex, WordAddress(word), op, INT_MAX, nullptr, WordAddress(word), nOperation);
    if (result < 0) {
        word.fetch_add(nAdd);  // should the kernel refuse the combined operation: two steps
        FutexWakeAll(word, bShared);
    }
}

void SetKillWord(std::atomic<uint32_t>* pKill) {
    tl_pKill = pKill;
}

void RequestKill(std::atomic<uint32_t>& kill) {
    kill.store(1);
    FutexWakeAll(kill, false);
}

void KillPoint() {
    std::atomic<uint32_t>* pKill = tl_pKill;
    if (pKill == nullptr || pKill->load() == 0) {
        return;
    }
    tl_pKill = nullptr;
    pthread_exit(nullptr);
}

}  // namespace Quarn::Impl
