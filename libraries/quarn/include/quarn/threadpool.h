#pragma once

#include <concepts>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/export.h"
#include "quarn/lock.h"
#include "quarn/thread.h"

// Declared only: a caller of the pool's `boost::function` form includes <boost/function.hpp>
// itself; every other caller builds without Boost.
namespace boost {
template <typename Signature>
class function;
}  // namespace boost

namespace Quarn {

namespace Impl {
struct TaskPoolQueue;

/// What the template `ThreadTaskPool::Post` takes: a callable that a call without arguments runs.
template <class F>
concept PoolTask = std::invocable<std::add_lvalue_reference_t<std::decay_t<F>>>;

/// A callable of the task pool's queue, its type erased. One that fits `kInPlaceSize` bytes and
/// moves without throwing is held in place, so that queueing it allocates nothing; any other is
/// held on the heap. Move-only; an empty item holds no callable.
class PoolItem {
public:
    /// The most bytes of a callable that the item holds in place.
    static constexpr std::size_t kInPlaceSize = 48;

    PoolItem() noexcept = default;
    /// Takes `callable`, moved or copied into the item.
    template <class F>
    requires(!std::same_as<std::decay_t<F>, PoolItem>) explicit PoolItem(F&& callable) {
        using D = std::decay_t<F>;
        if constexpr (kHeldInPlace<D>) {
            ::new (static_cast<void*>(m_storage)) D(std::forward<F>(callable));
        } else {
            ::new (static_cast<void*>(m_storage)) D*(new D(std::forward<F>(callable)));
        }
        m_pOps = &kOps<D>;
    }
    /// Takes the callable of `other`, which is left empty.
    PoolItem(PoolItem&& other) noexcept { TakeFrom(other); }
    /// Destroys the item's callable, then takes that of `other`, which is left empty.
    PoolItem& operator=(PoolItem&& other) noexcept {
        if (this != &other) {
            Reset();
            TakeFrom(other);
        }
        return *this;
    }
    PoolItem(const PoolItem&) = delete;
    PoolItem& operator=(const PoolItem&) = delete;
    ~PoolItem() { Reset(); }

    /// Calls the callable, which the item must hold.
    void operator()() { m_pOps->run(m_storage); }
    /// Destroys the callable; the item is empty from before that destruction begins.
    void Reset() noexcept {
        if (const Ops* pOps = std::exchange(m_pOps, nullptr)) {
            pOps->destroy(m_storage);
        }
    }

private:
    struct Ops {
        void (*run)(void* pStorage);
        void (*relocate)(void* pFrom, void* pTo) noexcept;  // leaves `pFrom` destroyed
        void (*destroy)(void* pStorage) noexcept;
    };

    template <class D>
    static constexpr bool kHeldInPlace =
        sizeof(D) <= kInPlaceSize &&
        alignof(D) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<D>;

    // The callable itself in the storage, or its pointer there.
    template <class D>
    static D& Held(void* pStorage) noexcept {
        if constexpr (kHeldInPlace<D>) {
            return *std::launder(static_cast<D*>(pStorage));
        } else {
            return **std::launder(static_cast<D**>(pStorage));
        }
    }

    template <class D>
    static constexpr Ops kOps = {
        [](void* pStorage) { std::invoke(Held<D>(pStorage)); },
        [](void* pFrom, void* pTo) noexcept {
            if constexpr (kHeldInPlace<D>) {
                ::new (pTo) D(std::move(Held<D>(pFrom)));
                Held<D>(pFrom).~D();
            } else {
                ::new (pTo) D*(&Held<D>(pFrom));
            }
        },
        [](void* pStorage) noexcept {
            if constexpr (kHeldInPlace<D>) {
                Held<D>(pStorage).~D();
            } else {
                delete &Held<D>(pStorage);
            }
        },
    };

    void TakeFrom(PoolItem& other) noexcept {
        if (other.m_pOps != nullptr) {
            other.m_pOps->relocate(other.m_storage, m_storage);
            m_pOps = std::exchange(other.m_pOps, nullptr);
        }
    }

    alignas(std::max_align_t) unsigned char m_storage[kInPlaceSize];
    const Ops* m_pOps = nullptr;
};
}  // namespace Impl

/// A library thread with a queue of callables. Any thread may `Post` a callable; the pool's one
/// worker thread runs them one at a time, first posted first run. A stop through `StopThread` wakes
/// an idle worker at once; idle, it also wakes every 100 ms to look for a stop request (one made
/// with `StopThreadEvent` alone). Stopping discards the callables that have not run yet.
///
/// The worker takes all queued callables in one exchange and looks for a stop before each one it
/// runs; the callables it has taken and not begun are destroyed uncalled by the stop. Having run
/// out of callables, it looks for new ones for some 50 microseconds, yielding the processor in
/// between, before it sleeps. While callables keep coming (a batch of 16 or more, with more
/// posted while it ran), it takes the next batch no sooner than some 20 microseconds after the
/// previous one, yielding the processor until then.
///
/// A forced stop (`StopThread` with `nTerminate`) kills the worker only while it runs a callable;
/// from then on the worker touches nothing of the pool: it ends at its next kill point, or when
/// the callable returns, and the pool may be started again or destroyed at once. A worker between
/// callables is not killed: it sees the stop and ends by itself, and the stop waits for that,
/// beyond `nTimeout` if need be.
///
/// A callable that throws (an empty `boost::function` among them, which raises
/// `boost::bad_function_call`) does not end the process: the worker drops the exception and goes
/// on with the next callable.
class QUARN_API ThreadTaskPool : public Thread {
public:
    ThreadTaskPool();
    /// Stops the worker (infinite wait, terminate flag set), then destroys the callables left in
    /// the queue without calling them, and those that their destruction posts.
    ~ThreadTaskPool() override;
    ThreadTaskPool(const ThreadTaskPool&) = delete;
    ThreadTaskPool& operator=(const ThreadTaskPool&) = delete;

    /// Appends a copy of `task` to the queue and wakes the worker. Callable from any thread, also
    /// from a running callable and before the thread is started; empty callables are accepted.
    void Post(boost::function<void()> task);

    /// Stops the thread as `Thread::StopThread` does (but see the class comment for the forced
    /// stop), then empties the queue: the callables that have not begun are destroyed without
    /// being called, also when the worker is still running one after a time-out.
    void StopThread(unsigned int nTimeout, int nTerminate) override;

    // Modern forms

    /// Appends any callable that takes no arguments, move-only ones included, to the queue and
    /// wakes the worker, as the `boost::function` form does (which a `boost::function` argument
    /// still takes). The pool owns the callable from then on; its result is ignored.
    /// ```
    /// pool.Post([reply = std::move(reply)]() mutable { reply.Send(); });
    /// ```
    template <Impl::PoolTask F>
    void Post(F&& task) {
        PostItem(Impl::PoolItem(std::forward<F>(task)));
    }

protected:
    /// The worker loop; always returns 0.
    unsigned int OnThreadEntry() override;

private:
    /// Queues a callable of either `Post`.
    void PostItem(Impl::PoolItem item);

    Impl::TaskPoolQueue* m_pTasks;
    Cs m_csTasks;
    Event m_evWork;
};

/// A unit of work for a `TaskThread`. Applications derive from it; the task thread deletes each
/// task through this interface after running it.
class QUARN_API Task {
public:
    virtual ~Task() = default;
    /// Does the work; called once on the task thread's worker.
    virtual void Run() = 0;
};

/// A library thread that runs heap-allocated `Task` objects in batches. `Push` hands a task over;
/// the worker takes every queued task at once, runs them in push order and deletes each after it
/// has run. A stop request is seen only between batches; tasks still queued at a stop stay queued
/// for the next `Start`.
///
/// A task whose `Run` throws does not end the process: the worker drops the exception, deletes
/// the task and goes on with the next one. A forced stop (`StopThread` with `nTerminate`, see
/// `Thread`) that ends the worker inside a batch deletes the task it ran and the rest of that
/// batch unrun.
class QUARN_API TaskThread : public Thread {
public:
    TaskThread();
    /// Stops a running worker as `Stop` does, then deletes the queued tasks unrun.
    ~TaskThread() override;
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    /// Queues `pTask` (allocated with new; ownership passes to the task thread) and wakes the
    /// worker. A null pointer is accepted and skipped.
    void Push(Task* pTask);
    /// Starts the worker if it is not running, then wakes it.
    void Start();
    /// Asks the worker to stop and waits for it without a time limit. The worker finishes the
    /// batch it has taken. Must not be called from a task of this task thread.
    void Stop();
    /// Deletes every queued task without running it.
    void Clear();

    // Modern forms

    /// `Push` taking the task's owner (a null one is skipped):
    /// ```
    /// worker.Push(std::make_unique<Upload>(file));
    /// ```
    void Push(std::unique_ptr<Task> pTask) { Push(pTask.release()); }

protected:
    /// The worker loop; always returns 0.
    unsigned int OnThreadEntry() override;

private:
    void Wake();

    std::deque<Task*> m_tasks;
    Cs m_csTasks;
    Event m_evWork;
};

}  // namespace Quarn
