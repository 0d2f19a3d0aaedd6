#pragma once

// The simulated cameras' event loop: descriptors watched with epoll, timers, and calls posted from
// other threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <vector>

namespace CamSim {

/// One thread's loop over epoll. Watch, Unwatch, At and Cancel are for the loop's own thread
/// (from a handler, a timer or a posted call); Post and Quit for any thread.
class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = uint64_t;

    /// What a watched descriptor calls when it is ready.
    class Handler {
    public:
        /// events: the epoll events that are ready (EPOLLIN, EPOLLOUT, EPOLLHUP, EPOLLERR).
        virtual void OnReady(uint32_t nEvents) = 0;

    protected:
        ~Handler() = default;
    };

    /// Throws std::runtime_error when epoll or its wake-up descriptor cannot be made.
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    /// Starts watching fd for nEvents (level-triggered; EPOLLEXCLUSIVE allowed); false on error.
    bool Watch(int fd, uint32_t nEvents, Handler& handler);
    /// Changes the events that a watched fd waits for.
    void Change(int fd, uint32_t nEvents, Handler& handler);
    /// Stops watching fd.
    void Unwatch(int fd);

    /// Calls fn once at `when` (in the loop's thread); the id serves Cancel.
    TimerId At(Clock::time_point when, std::function<void()> fn);
    /// Forgets a timer that has not fired yet; an id that fired or was cancelled is ignored.
    void Cancel(TimerId id);

    /// Runs fn in the loop's thread, soon.
    void Post(std::function<void()> fn);
    /// Makes Run return once the current round of events is handled.
    void Quit();
    /// Handles events, timers and posted calls until Quit.
    void Run();

private:
    struct Due {
        Clock::time_point when;
        TimerId id;
        bool operator>(const Due& other) const { return when > other.when; }
    };

    void CloseDescriptors();
    int WaitMilliseconds() const;
    void RunDueTimers();
    /// Runs the posted calls; false once Quit was asked.
    bool RunPosted();

    int m_fdEpoll = -1;
    int m_fdWake = -1;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> m_due;
    std::unordered_map<TimerId, std::function<void()>> m_timers;
    TimerId m_nNextTimer = 1;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_posted;  // under m_mutex
    bool m_bQuit = false;                         // under m_mutex
};

}  // namespace CamSim
