// The dialog thread's call queue for front ends without an event loop of their own.

#include "dialogqueue.h"

namespace Corvane {

void DialogQueue::Post(std::function<void()> fnCall) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(fnCall));
    }
    m_cv.notify_one();
}

bool DialogQueue::RunUntil(const std::function<bool()>& fnDone, Clock::time_point deadline) {
    for (;;) {
        if (fnDone()) {
            return true;
        }
        std::function<void()> fnCall;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cv.wait_until(lock, deadline, [this] { return !m_calls.empty(); })) {
                return fnDone();
            }
            fnCall = std::move(m_calls.front());
            m_calls.pop_front();
        }
        fnCall();
    }
}

void DialogQueue::RunPending() {
    for (;;) {
        std::function<void()> fnCall;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_calls.empty()) {
                return;
            }
            fnCall = std::move(m_calls.front());
            m_calls.pop_front();
        }
        fnCall();
    }
}

}  // namespace Corvane
