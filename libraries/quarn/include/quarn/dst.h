#pragma once

// Daylight-saving ranges of a zone record: per-year range, membership and change days.

#include <chrono>
#include <optional>

#include "quarn/export.h"
#include "quarn/time.h"
#include "quarn/timezone.h"

// Daylight-saving ranges of a `TimeZone`. All times are zone-less wall-clock readings: the range
// of a year begins when daylight time begins (`stDstTime`, in standard time) and ends when
// standard time begins again (`stStdTime`, in daylight time), half open to the millisecond. A
// range may end in the next year (southern rules). The per-year rule of a year, when the zone
// carries one, replaces the recurring rule for that year; a range that runs into the next year
// takes its end from the next year's rule.
//
// A year's range is computed once for each set of rules that makes it (the year, the kind, the
// start and end rules and which per-year rules apply) and kept in a bounded process-wide table
// that every thread reads without waiting; a record with other rules, also a changed copy of
// the same zone, gets the range of its own rules.

namespace Quarn {

/// 1 when the zone has a recurring daylight rule (`stDaylightDate.nMonth` above 0).
QUARN_API int IsEnabledDst(const TimeZone& tz);

/// 1 and the range of `year`; 0 (outputs untouched) when the year has none: no recurring rule, a
/// transition day that does not exist, a rule kind other than 1 or 2, a year before 1980 or one
/// after 30827.
/// Both records have weekday, second and milliseconds 0 and `nDst` -1.
QUARN_API int GetDstRange(unsigned year, const TimeZone& tz, SysTime& stDstTime,
                          SysTime& stStdTime);
/// The same range as wall-clock time values.
QUARN_API int GetDstRange(unsigned year, const TimeZone& tz, long long& xDstTime,
                          long long& xStdTime);

/// 1 when `st` lies in daylight time (in its own year's range or in the previous year's range
/// that runs into its year); the outputs get the range of `st`'s own year.
QUARN_API int IsDstRange(const SysTime& st, const TimeZone& tz, SysTime& stDstTime,
                         SysTime& stStdTime);
/// The same without the range.
QUARN_API int IsDstRange(const SysTime& st, const TimeZone& tz);
/// The same for a wall-clock time value; 0 when it has no record form.
QUARN_API int IsDstRange(const long long& xTime, const TimeZone& tz, SysTime& stDstTime,
                         SysTime& stStdTime);
/// The same without the range.
QUARN_API int IsDstRange(const long long& xTime, const TimeZone& tz);

/// 1 when the date is the day daylight time begins in its year.
QUARN_API int IsDstStartDay(const SysTime& st, const TimeZone& tz);
/// The same for a wall-clock time value.
QUARN_API int IsDstStartDay(const long long& xTime, const TimeZone& tz);

/// 1 when the date is the day standard time begins again (for a southern rule, the end of the
/// range that began in the previous year).
QUARN_API int IsDstEndDay(const SysTime& st, const TimeZone& tz);
/// The same for a wall-clock time value.
QUARN_API int IsDstEndDay(const long long& xTime, const TimeZone& tz);

// Modern forms

/// A year's daylight-saving range as wall-clock time points, half open: `begin` when daylight
/// time begins (in standard time), `end` when standard time begins again (in daylight time).
struct DstRange {
    LocalTimePoint begin;  ///< the first instant of daylight time
    LocalTimePoint end;    ///< the first instant of standard time again
};

/// The daylight-saving range of `year`, as `GetDstRange(year, tz, xDstTime, xStdTime)` gives it;
/// none when the year has none (see there). Example:
/// @code
/// if (auto range = Quarn::FindDstRange(std::chrono::year{2024}, zone)) { ... }
/// @endcode
[[nodiscard]] inline std::optional<DstRange> FindDstRange(std::chrono::year year,
                                                          const TimeZone& tz) {
    long long begin = 0;
    long long end = 0;
    if (static_cast<int>(year) < 0 ||
        !GetDstRange(static_cast<unsigned>(static_cast<int>(year)), tz, begin, end)) {
        return std::nullopt;
    }
    return DstRange{ToLocalTimePoint(begin), ToLocalTimePoint(end)};
}

/// Whether the wall-clock time lies in daylight time, as `IsDstRange(xTime, tz)` tells.
[[nodiscard]] inline bool IsDst(LocalTimePoint wall, const TimeZone& tz) {
    return IsDstRange(ToTimeValue(wall), tz) != 0;
}

}  // namespace Quarn
