// The task pool and the task thread: library threads that run queued callables and tasks.

#include "quarn/threadpool.h"

#include <cxxabi.h>

#include <boost/function.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "threadpool_seam.h"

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
        for (Task* pTask : tasks) {
            delete pTask;
        }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    std::deque<Task*> tasks;
};

}  // namespace

// ---- ThreadTaskPool ---------------------------------------------------------------------------

namespace Impl {

// The callables that a worker has taken from the queue, shared by the pool and that worker so
// that either may let go of them first. `nNext` says who may touch what:
// - kBetween: the worker is between batches. It works on the pool's queue and event and reuses
//   this storage; a stop does not kill it but waits for it to see the stop, which it does at
//   once.
// - an index: the worker runs the batch and claims each callable before it runs it; it touches
//   nothing of the pool. A stop may close the batch (taking the callables not claimed) and kill
//   the worker.
// - kClosed: a stop has closed the batch. The worker, if it still runs a callable, ends when
//   that callable returns, without touching anything else.
struct TaskPoolBatch {
    static constexpr std::size_t kBetween = SIZE_MAX;
    static constexpr std::size_t kClosed = SIZE_MAX - 1;

    /// Under the queue lock: closes a batch that the worker runs and moves the callables it has
    /// not claimed to `discarded`. False when the worker is between batches.
    bool Close(std::vector<PoolItem>& discarded) {
        std::size_t nFrom = nNext.load();
        do {
            if (nFrom == kBetween) {
                return false;
            }
            if (nFrom == kClosed) {
                return true;
            }
        } while (!nNext.compare_exchange_weak(nFrom, kClosed));
        std::move(tasks.begin() + static_cast<std::ptrdiff_t>(nFrom), tasks.end(),
                  std::back_inserter(discarded));
        return true;
    }

    std::vector<PoolItem> tasks;
    std::atomic<std::size_t> nNext{kBetween};
};

// What `ThreadTaskPool::m_pTasks` points at: the queue, guarded by the pool's queue lock, and
// the batch of the pool's worker (of the next one while the pool is idle).
struct TaskPoolQueue {
    std::vector<PoolItem> tasks;
    std::shared_ptr<TaskPoolBatch> pBatch = std::make_shared<TaskPoolBatch>();
};

}  // namespace Impl

namespace {

using Impl::PoolItem;
using Impl::TaskPoolBatch;
using Impl::TaskPoolQueue;

// Destroys the queued callables outside the lock, so that one whose destruction posts to the pool
// adds to a queue that is not being cleared; true when there were any.
bool DiscardQueued(const Cs& csTasks, TaskPoolQueue& queue) {
    std::vector<PoolItem> discarded;
    CsLocker lock(csTasks);
    discarded.swap(queue.tasks);
    return !discarded.empty();
}

// The task pool's worker loop. Between batches it works on the pool; while it runs a batch it
// touches only the batch, which it shares with the pool.
class PoolWorker {
public:
    PoolWorker(const Thread& thread, TaskPoolQueue& queue, const Cs& csTasks, Event& evWork)
        : m_hStop(thread.GetStopThreadEvent()),
          m_queue(queue),
          m_csTasks(csTasks),
          m_evWork(evWork),
          m_pBatch(queue.pBatch),
          m_taken(m_pBatch->tasks) {}

    void Run() {
        while (TakeBatch() && RunBatch()) {
        }
    }

private:
    // Waits for queued callables and takes them all; false when a stop came first. The emptied
    // batch's storage becomes the queue's at the exchange, so that posting allocates nothing once
    // the two have grown to the usual batch.
    bool TakeBatch() {
        for (;;) {
            if (IsStopped()) {
                return false;
            }
            if (m_taken.size() >= kStreamBatch && m_evWork.Wait(0)) {
                const auto gatherEnd = m_lastTake + kGatherTime;
                while (std::chrono::steady_clock::now() < gatherEnd && !IsStopped()) {
                    std::this_thread::yield();
                }
            }
            // The storage goes back to the queue unless it is far larger than this batch needed
            // (left from a burst of posts).
            if (m_taken.capacity() > std::max(kKeptBatch, 4 * m_taken.size())) {
                std::vector<PoolItem>().swap(m_taken);
            } else {
                m_taken.clear();
            }
            // A producer that is still posting is met here without a sleep and a wake-up.
            const auto pollEnd = std::chrono::steady_clock::now() + kPollTime;
            while (!m_evWork.Wait(0) && std::chrono::steady_clock::now() < pollEnd) {
                std::this_thread::yield();
            }
            if (!m_evWork.Wait(kIdleWakeMs)) {
                continue;
            }
            if (void (*pfnHook)() = Impl::TaskPoolSeam::afterWait.load()) {
                pfnHook();
            }
            CsLocker lock(m_csTasks);
            // A stop's close of the batch takes this lock too: a stop that has found the worker
            // between batches is seen here, before anything is taken.
            if (IsStopped()) {
                return false;
            }
            m_taken.swap(m_queue.tasks);
            // The queue is empty now; the event tells whether anything was posted since.
            m_evWork.Reset();
            m_lastTake = std::chrono::steady_clock::now();
            if (!m_taken.empty()) {
                m_pBatch->nNext.store(0);
                return true;
            }
        }
    }

    // Runs the batch's callables in order, each destroyed once it has run, with a stop check
    // before each; false when the worker is to end, because of a stop or because a stop has
    // closed the batch (the pool may then be gone). The callables left are the stop's to destroy.
    bool RunBatch() {
        const std::size_t nCount = m_taken.size();
        for (std::size_t i = 0; i < nCount; ++i) {
            std::size_t nClaim = i;
            if (IsStopped() || !m_pBatch->nNext.compare_exchange_strong(nClaim, i + 1)) {
                return false;
            }
            PoolItem& task = m_taken[i];
            RunGuarded(task);
            task.Reset();
        }
        std::size_t nEnd = nCount;
        return m_pBatch->nNext.compare_exchange_strong(nEnd, TaskPoolBatch::kBetween);
    }

    // Through the stop event, which the worker's thread keeps for it, and not through the pool,
    // which may be gone while the worker runs a closed batch. A kill point.
    bool IsStopped() const { return WaitForHandle(m_hStop, 0) != 0; }

    const Handle m_hStop;
    TaskPoolQueue& m_queue;
    const Cs& m_csTasks;
    Event& m_evWork;
    // Held for the worker's lifetime: a forced stop leaves the batch to a worker that runs on.
    const std::shared_ptr<TaskPoolBatch> m_pBatch;
    std::vector<PoolItem>& m_taken;
    std::chrono::steady_clock::time_point m_lastTake;
};

// A `boost::function` whose target is copied bit by bit (a function pointer, a small lambda of
// references and numbers), and so moves without throwing: the queue holds it in place.
struct TrivialFunction {
    explicit TrivialFunction(boost::function<void()>&& task) noexcept : function(std::move(task)) {}
    TrivialFunction(TrivialFunction&& other) noexcept : function(std::move(other.function)) {}
    void operator()() const { function(); }

    boost::function<void()> function;
};

// The queue's item for a callable of the `boost::function` form. Any other target (and an empty
// function, which throws when called) stays in its `boost::function`, on the heap, whose move may
// copy the target and throw.
PoolItem ToItem(boost::function<void()>&& task) {
    if (!task.empty() && task.has_trivial_copy_and_destroy()) {
        return PoolItem(TrivialFunction(std::move(task)));
    }
    return PoolItem(std::move(task));
}

}  // namespace

ThreadTaskPool::ThreadTaskPool() : m_pTasks(new TaskPoolQueue) {
    m_evWork.Create(1, 0, nullptr);
}

ThreadTaskPool::~ThreadTaskPool() {
    ThreadTaskPool::StopThread(kInfinite, 1);
    // The callables destroyed by the stop may have posted others, and so may these.
    while (DiscardQueued(m_csTasks, *m_pTasks)) {
    }
    delete m_pTasks;
}

void ThreadTaskPool::Post(boost::function<void()> task) {
    PostItem(ToItem(std::move(task)));
}

void ThreadTaskPool::PostItem(Impl::PoolItem item) {
    CsLocker lock(m_csTasks);
    // The worker resets the work event only when it finds the queue empty, and every callable
    // is queued with the event signalled: a queue that holds callables already has it set.
    std::vector<PoolItem>& tasks = m_pTasks->tasks;
    const bool bWasEmpty = tasks.empty();
    tasks.push_back(std::move(item));
    if (bWasEmpty) {
        m_evWork.Set();
    }
}

void ThreadTaskPool::StopThread(unsigned int nTimeout, int nTerminate) {
    if (GetHandle()) {
        // The stop is signalled before the work event, so that the idle worker that this wakes
        // sees it.
        StopThreadEvent();
        m_evWork.Set();
        Thread::StopThread(nTimeout, 0);
    }
    // Destroyed outside the lock, as the queue's callables are.
    std::vector<PoolItem> unclaimed;
    bool bInBatch;
    {
        CsLocker lock(m_csTasks);
        bInBatch = m_pTasks->pBatch->Close(unclaimed);
    }
    // A worker that runs a callable touches nothing of the pool from the close on and may be
    // killed; one between batches ends by itself at once and is waited for.
    if (nTerminate) {
        Thread::StopThread(bInBatch ? 0 : kInfinite, 1);
    }
    // A closed batch may stay with a worker that runs on; the next worker gets a batch of its own.
    if (bInBatch && !GetHandle()) {
        m_pTasks->pBatch = std::make_shared<TaskPoolBatch>();
    }
    DiscardQueued(m_csTasks, *m_pTasks);
}

unsigned int ThreadTaskPool::OnThreadEntry() {
    // While the worker has not begun a batch the pool does not let it go, so it is there to read.
    PoolWorker(*this, *m_pTasks, m_csTasks, m_evWork).Run();
    return 0;
}

// ---- TaskThread -------------------------------------------------------------------------------

TaskThread::TaskThread() {
    m_evWork.Create(1, 0, nullptr);
}

TaskThread::~TaskThread() {
    if (IsThreadRunning()) {
        Stop();
    }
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
    if (!IsThreadRunning()) {
        StartThread(0);
    }
    Wake();
}

void TaskThread::Stop() {
    StopThreadEvent();
    Wake();
    Thread::StopThread(kInfinite, 1);
}

void TaskThread::Clear() {
    CsLocker lock(m_csTasks);
    for (Task* pTask : m_tasks) {
        delete pTask;
    }
    m_tasks.clear();
}

unsigned int TaskThread::OnThreadEntry() {
    Batch batch;
    while (!IsStopThread(0)) {
        m_evWork.Wait(kInfinite);
        if (IsStopThread(0)) {
            break;
        }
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
            if (pTask) {
                RunGuarded([&pTask] { pTask->Run(); });
            }
        }
    }
    return 0;
}

}  // namespace Quarn
