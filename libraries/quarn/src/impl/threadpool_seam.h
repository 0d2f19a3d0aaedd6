#pragma once

// The place where the task pool's worker can be held by a test: between the end of its wait for
// work and its exchange of the queue, a moment that a stop may otherwise meet only by chance.
// Internal to the library; a suite linked with the library's objects sets it.

#include <atomic>

namespace Quarn::Impl::TaskPoolSeam {

/// Called by the worker, when set, each time its wait for work has ended, before it takes the
/// queue's lock.
inline std::atomic<void (*)()> afterWait{nullptr};

}  // namespace Quarn::Impl::TaskPoolSeam
