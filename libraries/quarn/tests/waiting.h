#pragma once

// Waiting for other threads in a test without sleeping: a count that threads raise and the test
// waits for, and a look at whether a thread has gone to sleep in a futex wait. Every wait is
// bounded by kPatience, which only keeps a broken build from hanging: on a working one the
// awaited event comes at once, however slow or busy the machine.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace QuarnTest {

/// The bound of every wait of a test for another thread or process.
inline constexpr std::chrono::seconds kPatience{60};
/// The same in milliseconds, for the library's time-outs.
inline constexpr unsigned int kPatienceMs = 60000;

/// A count that threads raise and a test waits for; a one-shot flag at a target of 1.
class Signal {
public:
    /// Raises the count by one and wakes the waiters. The wake-up is sent under the lock: a
    /// waiter may destroy the signal as soon as it has seen the count.
    void Raise() {
        const std::lock_guard lock(m_mutex);
        ++m_nCount;
        m_cv.notify_all();
    }
    /// The count now.
    int Count() const {
        const std::lock_guard lock(m_mutex);
        return m_nCount;
    }
    /// Waits until the count reaches `nTarget`; false when kPatience passed first.
    bool WaitFor(int nTarget = 1) const {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, kPatience, [&] { return m_nCount >= nTarget; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    int m_nCount = 0;
};

/// 1 while the thread `tid` of this process sleeps in a futex wait (a mutex, an event, a
/// condition), 0 while it does not, -1 once it has ended. /proc names the system call that the
/// thread is blocked in, or says "running"; where a kernel does not tell, a sleeping thread
/// counts as waiting.
inline int FutexWaitState(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::string call;
    if (std::ifstream in(task + "/syscall"); in >> call) {
        return call == std::to_string(SYS_futex) || call == std::to_string(SYS_futex_waitv) ? 1 : 0;
    }
    std::ifstream status(task + "/stat");
    std::string line;
    if (!std::getline(status, line)) {
        return -1;
    }
    const std::size_t end = line.rfind(')');  // the state follows the parenthesised name
    return end != std::string::npos && line.compare(end, 3, ") S") == 0 ? 1 : 0;
}

/// Waits until the thread `tid` of this process sleeps in a futex wait; false when the thread
/// has ended or kPatience passed first. A thread that has announced that it is about to wait for
/// something is then known to be waiting for it.
inline bool WaitUntilBlocked(pid_t tid) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const int nState = FutexWaitState(tid);
        if (nState != 0) {
            return nState == 1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
}

}  // namespace QuarnTest
