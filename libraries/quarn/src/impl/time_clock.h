#pragma once

#include "quarn/time.h"

namespace Quarn::Impl {

/// The system's clock source: CLOCK_REALTIME for the clock, CLOCK_MONOTONIC for the counter.
/// Lives as long as the process.
ClockSource& SystemClockSource();

}  // namespace Quarn::Impl
