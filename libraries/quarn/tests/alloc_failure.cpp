// Test support: a nothrow operator new that fails once on request.

#include "alloc_failure.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {
std::atomic<bool> g_bFailNext{false};
}  // namespace

void QuarnTest::FailNextNothrowNew() {
    g_bFailNext = true;
}

// Replaces the nothrow array allocation for the whole process; every allocation that is not
// made to fail goes to the usual operator.
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (g_bFailNext.exchange(false)) {
        return nullptr;
    }
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}
