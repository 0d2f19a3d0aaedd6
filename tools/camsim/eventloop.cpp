#include "eventloop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace CamSim {

EventLoop::EventLoop()
    : m_fdEpoll(epoll_create1(EPOLL_CLOEXEC)), m_fdWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = nullptr;
    if (m_fdEpoll < 0 || m_fdWake < 0 ||
        epoll_ctl(m_fdEpoll, EPOLL_CTL_ADD, m_fdWake, &wake) != 0) {
        CloseDescriptors();
        throw std::runtime_error("camsim: cannot make an event loop");
    }
}

EventLoop::~EventLoop() {
    CloseDescriptors();
}

void EventLoop::CloseDescriptors() {
    for (int fd : {m_fdWake, m_fdEpoll}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    m_fdWake = m_fdEpoll = -1;
}

bool EventLoop::Watch(int fd, uint32_t nEvents, Handler& handler) {
    epoll_event event{};
    event.events = nEvents;
    event.data.ptr = &handler;
    return epoll_ctl(m_fdEpoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void EventLoop::Change(int fd, uint32_t nEvents, Handler& handler) {
    epoll_event event{};
    event.events = nEvents;
    event.data.ptr = &handler;
    epoll_ctl(m_fdEpoll, EPOLL_CTL_MOD, fd, &event);
}

void EventLoop::Unwatch(int fd) {
    epoll_ctl(m_fdEpoll, EPOLL_CTL_DEL, fd, nullptr);
}

EventLoop::TimerId EventLoop::At(Clock::time_point when, std::function<void()> fn) {
    TimerId id = m_nNextTimer++;
    m_timers.emplace(id, std::move(fn));
    m_due.push({when, id});
    return id;
}

void EventLoop::Cancel(TimerId id) {
    m_timers.erase(id);
}

void EventLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(fn));
    }
    uint64_t nOne = 1;
    [[maybe_unused]] ssize_t n = write(m_fdWake, &nOne, sizeof nOne);
}

void EventLoop::Quit() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    uint64_t nOne = 1;
    [[maybe_unused]] ssize_t n = write(m_fdWake, &nOne, sizeof nOne);
}

int EventLoop::WaitMilliseconds() const {
    if (m_due.empty()) {
        return -1;
    }
    auto left = m_due.top().when - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Rounded up, so that a timer never fires before its time.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void EventLoop::RunDueTimers() {
    const Clock::time_point now = Clock::now();
    while (!m_due.empty() && m_due.top().when <= now) {
        TimerId id = m_due.top().id;
        m_due.pop();
        auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            continue;  // cancelled
        }
        std::function<void()> fn = std::move(it->second);
        m_timers.erase(it);
        fn();
    }
}

bool EventLoop::RunPosted() {
    std::vector<std::function<void()>> posted;
    bool bQuit = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        posted.swap(m_posted);
        bQuit = m_bQuit;
    }
    for (auto& fn : posted) {
        fn();
    }
    return !bQuit;
}

void EventLoop::Run() {
    epoll_event events[256];
    for (;;) {
        int n = epoll_wait(m_fdEpoll, events, 256, WaitMilliseconds());
        if (n < 0 && errno != EINTR) {
            throw std::runtime_error("camsim: epoll_wait failed");
        }
        bool bWoken = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.ptr == nullptr) {
                bWoken = true;
                continue;
            }
            static_cast<Handler*>(events[i].data.ptr)->OnReady(events[i].events);
        }
        RunDueTimers();
        if (bWoken) {
            uint64_t nCount = 0;
            [[maybe_unused]] ssize_t nRead = read(m_fdWake, &nCount, sizeof nCount);
            if (!RunPosted()) {
                return;
            }
        }
    }
}

}  // namespace CamSim
