#pragma once

// Test support: making allocations fail on request.

namespace QuarnTest {

/// Makes the next nothrow array allocation of the process (`new (std::nothrow) T[n]`, which the
/// library uses for its storage) answer null. Link alloc_failure.cpp into the test to use it.
void FailNextNothrowNew();

}  // namespace QuarnTest
