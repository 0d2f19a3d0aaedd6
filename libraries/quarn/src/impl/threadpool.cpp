#include "quarn/threadpool.h"

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <utility>

namespace Quarn {
namespace {

constexpr unsigned int kIdleWakeMs = 100;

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

ThreadTaskPool::ThreadTaskPool() : m_pTasks(new std::deque<boost::function<void()>>) {
    m_evWork.Create(1, 0, nullptr);
}

ThreadTaskPool::~ThreadTaskPool() {
    Thread::StopThread(kInfinite, 1);
    delete m_pTasks;
}

void ThreadTaskPool::Post(boost::function<void()> task) {
    CsLocker lock(m_csTasks);
    m_pTasks->push_back(std::move(task));
    m_evWork.Set();
}

void ThreadTaskPool::StopThread(unsigned int nTimeout, int nTerminate) {
    Thread::StopThread(nTimeout, nTerminate);
    CsLocker lock(m_csTasks);
    m_pTasks->clear();
}

unsigned int ThreadTaskPool::OnThreadEntry() {
    while (!IsStopThread(0)) {
        if (!m_evWork.Wait(kIdleWakeMs))
            continue;
        boost::function<void()> task;
        {
            CsLocker lock(m_csTasks);
            if (m_pTasks->empty()) {
                m_evWork.Reset();
                continue;
            }
            task = std::move(m_pTasks->front());
            m_pTasks->pop_front();
        }
        RunGuarded(task);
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
