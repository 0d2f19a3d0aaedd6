// The task pool and the task thread: library threads that run queued callables and tasks.

#include "quarn/threadpool.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Quarn {
namespace {

constexpr unsigned int kIdleWakeMs = 100;
// The storage of up to this many callables is always kept for the next batch.
constexpr std::size_t kKeptBatch = 1024;
// Before it sleeps, the idle worker looks for new callables for this long, yielding the
// processor in between.
constexpr std::chrono::microseconds kPollTime{50};
// A batch of at least this many callables, with more posted while it ran, shows a producer that
// keeps posting: the worker then lets the queue fill until this long after its last exchange
// before it takes the next batch. Taking a few callables at a time instead, the worker would meet
// the producer at the lock so often that one of them regularly sleeps there, and the other then
// pays the kernel's wake-up.
constexpr std::size_t kStreamBatch = 16;
constexpr std::chrono::microseconds kGatherTime{20};

// Runs `work`, dropping whatever it throws so that one bad callable or task cannot end the
// worker. The unwinding of a thread cancellation is not an error of the work and goes on. That
// unwinding has no exception object, so its handler binds a null reference, which the null check
// of the undefined-behaviour sanitizer would report.
template <typename F>
__attribute__((no_sanitize("null"))) void RunGuarded(F&& work) {
    try {
        std::forward<F>(work)();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}

// The tasks that the worker has taken from the queue. Each is deleted once it has run; when a
// kill unwinds the worker in the middle of a batch, the task it ran and the rest go with it.
struct Batch {
    Batch() = default;
    ~Batch() {
        for (Task* pTask : tasks)
            delete pTask;
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    std::deque<Task*> tasks;
};

}  // namespace

// ---- ThreadTaskPool ---------------------------------------------------------------------------

ThreadTaskPool::ThreadTaskPool() : m_pTasks(new std::vector<boost::function<void()>>) {
    m_evWork.Create(1, 0, nullptr);
}

ThreadTaskPool::~ThreadTaskPool() {
    Thread::StopThread(kInfinite, 1);
    delete m_pTasks;
}

void ThreadTaskPool::Post(boost::function<void()> task) {
    CsLocker lock(m_csTasks);
    // The worker resets the work event only when it finds the queue empty, and every callable
    // is queued with the event signalled: a queue that holds callables already has it set.
    const bool bWasEmpty = m_pTasks->empty();
    m_pTasks->push_back(std::move(task));
    if (bWasEmpty)
        m_evWork.Set();
}

void ThreadTaskPool::StopThread(unsigned int nTimeout, int nTerminate) {
    Thread::StopThread(nTimeout, nTerminate);
    // The callables are destroyed outside the lock: one whose destruction posts to this pool
    // would otherwise add to the queue while the queue is being cleared.
    std::vector<boost::function<void()>> discarded;
    CsLocker lock(m_csTasks);
    discarded.swap(*m_pTasks);
}

unsigned int ThreadTaskPool::OnThreadEntry() {
    // The callables taken from the queue in one exchange, so that posting threads and the worker
    // meet at the lock once per batch instead of once per callable. They run one per pass, a stop
    // is looked for before each, and each is destroyed once it has run; those left when the loop
    // ends (or a kill unwinds it) are destroyed with the batch, uncalled. The emptied batch's
    // storage becomes the queue's at the next exchange, so that posting allocates nothing once
    // the two have grown to the usual batch.
    std::vector<boost::function<void()>> taken;
    std::size_t nNext = 0;
    std::chrono::steady_clock::time_point lastTake;
    while (!IsStopThread(0)) {
        if (nNext == taken.size()) {
            if (taken.size() >= kStreamBatch && m_evWork.Wait(0)) {
                const auto gatherEnd = lastTake + kGatherTime;
                while (std::chrono::steady_clock::now() < gatherEnd && !IsStopThread(0))
                    std::this_thread::yield();
            }
            // The storage goes back to the queue unless it is far larger than this batch needed
            // (left from a burst of posts).
            if (taken.capacity() > std::max(kKeptBatch, 4 * taken.size()))
                std::vector<boost::function<void()>>().swap(taken);
            else
                taken.clear();
            nNext = 0;
            // A producer that is still posting is met here without a sleep and a wake-up.
            const auto pollEnd = std::chrono::steady_clock::now() + kPollTime;
            while (!m_evWork.Wait(0) && std::chrono::steady_clock::now() < pollEnd)
                std::this_thread::yield();
            if (!m_evWork.Wait(kIdleWakeMs))
                continue;
            CsLocker lock(m_csTasks);
            taken.swap(*m_pTasks);
            // The queue is empty now; the event tells whether anything was posted since.
            m_evWork.Reset();
            lastTake = std::chrono::steady_clock::now();
            if (taken.empty())
                continue;
        }
        boost::function<void()>& task = taken[nNext++];
        RunGuarded(task);
        task.clear();
    }
    return 0;
}

// ---- TaskThread -------------------------------------------------------------------------------

TaskThread::TaskThread() {
    m_evWork.Create(1, 0, nullptr);
}

TaskThread::~TaskThread() {
    if (IsThreadRunning())
        Stop();
    Clear();
}

void TaskThread::Push(Task* pTask) {
    CsLocker lock(m_csTasks);
    m_tasks.push_back(pTask);
    m_evWork.Set();
}

void TaskThread::Wake() {
    CsLocker lock(m_csTasks);
    m_evWork.Set();
}

void TaskThread::Start() {
    if (!IsThreadRunning())
        StartThread(0);
    Wake();
}

void TaskThread::Stop() {
    StopThreadEvent();
    Wake();
    Thread::StopThread(kInfinite, 1);
}

void TaskThread::Clear() {
    CsLocker lock(m_csTasks);
    for (Task* pTask : m_tasks)
        delete pTask;
    m_tasks.clear();
}

unsigned int TaskThread::OnThreadEntry() {
    Batch batch;
    while (!IsStopThread(0)) {
        m_evWork.Wait(kInfinite);
        if (IsStopThread(0))
            break;
        {
            CsLocker lock(m_csTasks);
            if (m_tasks.empty()) {
                m_evWork.Reset();
                continue;
            }
            batch.tasks.swap(m_tasks);
        }
        while (!batch.tasks.empty()) {
            const std::unique_ptr<Task> pTask(batch.tasks.front());
            batch.tasks.pop_front();
            if (pTask)
                RunGuarded([&pTask] { pTask->Run(); });
        }
    }
    return 0;
}

}  // namespace Quarn
