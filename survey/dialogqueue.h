#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Corvane {

/// The dialog thread's queue for window layers without an event loop of their own (the terminal
/// front end, the tests): any thread posts calls, the dialog thread runs them in order.
class DialogQueue {
public:
    using Clock = std::chrono::steady_clock;

    /// Queues a call; any thread, never waits.
    void Post(std::function<void()> fnCall);

    /// On the dialog thread: runs queued calls in order until fnDone answers true (asked before
    /// each wait and after each call) or the deadline passes. Returns fnDone's last answer.
    bool RunUntil(const std::function<bool()>& fnDone, Clock::time_point deadline);

    /// Runs the calls queued so far, and those they queue, without waiting for more.
    void RunPending();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_calls;
};

}  // namespace Corvane
