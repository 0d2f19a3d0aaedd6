#pragma once

// A year's daylight-saving range as time values, as the local-time conversions use it.
// Internal to the library.

#include "quarn/timezone.h"

namespace Quarn::Impl {

/// The range of one year: [xDst, xStd), the start of the hour of xStd, and whether the range
/// ends in a later year than it begins.
struct DstSpan {
    long long xDst = 0;
    long long xStd = 0;
    long long xStdHour = 0;
    bool bCrossesYear = false;
};

/// The range of `year` (`GetDstRange`) as a span; false when the year has none.
bool GetDstSpan(unsigned year, const TimeZone& tz, DstSpan& span);

}  // namespace Quarn::Impl
