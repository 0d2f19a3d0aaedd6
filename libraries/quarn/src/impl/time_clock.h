#pragma once

// The system's clock source. Internal to the library; defined by the platform backend.

#include "quarn/time.h"

namespace Quarn::Impl {

/// The system's clock source: CLOCK_REALTIME for the clock, CLOCK_MONOTONIC for the counter.
/// Lives as long as the process.
ClockSource& SystemClockSource();

}  // namespace Quarn::Impl
