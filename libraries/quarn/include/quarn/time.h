#pragma once

#include <cstdint>

#include "quarn/export.h"

// Points in time. A *time value* is a signed 64-bit count of milliseconds since
// 1601-01-01 00:00:00.000 (0 is that instant, 11644473600000 is 1970-01-01 00:00:00.000); whether
// it is UTC or a zone-less wall-clock reading depends on the function that produced it. A
// `SysTime` is the same instant broken down into fields. The conversions here use no time zone;
// they cover 1601-01-01 00:00:00.000 to 30827-12-31 23:59:59.999 of the proleptic Gregorian
// calendar.

namespace Quarn {

/// A broken-down date-time. The first eight fields have the order and meaning of a broken-down
/// system time; `nDst` is the daylight-saving marker of local-time conversions: -1 not yet
/// determined, 0 standard time, 1 daylight time, 2 standard time inside the hour that repeats when
/// daylight time ends. Zero-initialised by default.
struct SysTime {
    std::int16_t nYear = 0;          ///< Full year, e.g. 2024.
    std::int16_t nMonth = 0;         ///< 1 = January .. 12.
    std::int16_t nDayOfWeek = 0;     ///< 0 = Sunday .. 6 = Saturday.
    std::int16_t nDay = 0;           ///< 1 .. 31.
    std::int16_t nHour = 0;          ///< 0 .. 23.
    std::int16_t nMinute = 0;        ///< 0 .. 59.
    std::int16_t nSecond = 0;        ///< 0 .. 59.
    std::int16_t nMilliseconds = 0;  ///< 0 .. 999.
    std::int16_t nDst = 0;           ///< Daylight-saving marker, see above.
};

/// Converts a time value into a record without any time zone, with the weekday computed and
/// `nDst` = -1. Fails (0, `st` unchanged) for a negative value or one past
/// 30827-12-31 23:59:59.999.
QUARN_API int TimeToSysTime(const long long& t, SysTime& st);

/// Converts a record into a time value without any time zone. `nDayOfWeek` and `nDst` play no
/// part. Fails (0, `t` unchanged) when a field is out of range: year 1601 .. 30827, month 1 .. 12,
/// day 1 .. the month's length, hour 0 .. 23, minute and second 0 .. 59, milliseconds 0 .. 999.
QUARN_API int SysTimeToTime(const SysTime& st, long long& t);

}  // namespace Quarn
