// A year's daylight-saving range as the time values that the local-time conversions use.

#include "dst_span.h"

#include "quarn/dst.h"
#include "quarn/time.h"

namespace Quarn::Impl {

namespace {

constexpr long long kMsPerMinute = 60000;

}  // namespace

bool GetDstSpan(unsigned year, const TimeZone& tz, DstSpan& span) {
    SysTime stDst, stStd;
    long long xDst = 0, xStd = 0;
    if (!GetDstRange(year, tz, stDst, stStd) || !SysTimeToTime(stDst, xDst) ||
        !SysTimeToTime(stStd, xStd))
        return false;
    span.xDst = xDst;
    span.xStd = xStd;
    span.xStdHour = xStd - stStd.nMinute * kMsPerMinute;
    span.bCrossesYear = stDst.nYear != stStd.nYear;
    return true;
}

}  // namespace Quarn::Impl
