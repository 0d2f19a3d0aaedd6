#pragma once

// Time values, system-time records, the clock and the high-resolution timers.

#include <cstdint>

#include "quarn/export.h"

// Points in time. A *time value* is a signed 64-bit count of milliseconds since
// 1601-01-01 00:00:00.000 (0 is that instant, 11644473600000 is 1970-01-01 00:00:00.000); whether
// it is UTC or a zone-less wall-clock reading depends on the function that produced it. A
// `SysTime` is the same instant broken down into fields. The conversions here use no time zone;
// they cover 1601-01-01 00:00:00.000 to 30827-12-31 23:59:59.999 of the proleptic Gregorian
// calendar.
//
// The clock is the system's real-time clock (CLOCK_REALTIME); the timers read the monotonic clock
// (CLOCK_MONOTONIC, 10^9 counts per second). Both go through a `ClockSource`, which a test can
// replace to feed given readings. Every function here may be called from any thread.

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

/// A record of the given date and time of day, with `nDayOfWeek` and `nDst` 0. The fields are
/// taken as they are, without a check (`SysTimeToTime` checks them).
constexpr SysTime MakeSysTime(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0, int milliseconds = 0) {
    SysTime st;
    st.nYear = static_cast<std::int16_t>(year);
    st.nMonth = static_cast<std::int16_t>(month);
    st.nDay = static_cast<std::int16_t>(day);
    st.nHour = static_cast<std::int16_t>(hour);
    st.nMinute = static_cast<std::int16_t>(minute);
    st.nSecond = static_cast<std::int16_t>(second);
    st.nMilliseconds = static_cast<std::int16_t>(milliseconds);
    return st;
}

/// Converts a time value into a record without any time zone, with the weekday computed and
/// `nDst` = -1. Fails (0, `st` unchanged) for a negative value or one past
/// 30827-12-31 23:59:59.999.
QUARN_API int TimeToSysTime(const long long& t, SysTime& st);

/// Converts a record into a time value without any time zone. `nDayOfWeek` and `nDst` play no
/// part. Fails (0, `t` unchanged) when a field is out of range: year 1601 .. 30827, month 1 .. 12,
/// day 1 .. the month's length, hour 0 .. 23, minute and second 0 .. 59, milliseconds 0 .. 999.
QUARN_API int SysTimeToTime(const SysTime& st, long long& t);

/// The current UTC time value in `t`, smoothed so that successive readings within one tick of the
/// system clock increase: the first call after the system clock has moved answers the raw
/// reading; each later call with the same reading adds the timer milliseconds from the first call
/// of that reading to the end of the call before (one call behind). Serialised on a process-wide
/// lock. Always 1.
QUARN_API int GetCurTime(long long& t);

/// The current UTC time as a record (`nDst` = -1); 0 and `st` unchanged if the conversion fails.
QUARN_API int GetCurTime(SysTime& st);

/// The current UTC time value, as `GetCurTime(long long&)` produces it.
QUARN_API long long GetCurTime();

/// Sets the system clock from a UTC record. The weekday is computed with `GetDayOfWeek` from the
/// date (`st.nDayOfWeek` is ignored), `nDst` is ignored. Answers 1 on success and 0 when the
/// record is out of range or the system refuses (setting the clock needs CAP_SYS_TIME; the library
/// does not ask for it).
QUARN_API int SetCurTime(const SysTime& st);

/// Sets the system clock from a UTC time value; 0 without touching the clock when the value does
/// not convert.
QUARN_API int SetCurTime(const long long& t);

/// The monotonic counter in milliseconds, as (c / f) * 1000 + ((c % f) * 1000) / f for counter `c`
/// and frequency `f`; 0 when the counter is unavailable. Takes no lock.
QUARN_API long long timer_ms();

/// The monotonic counter in microseconds; 0 when the counter is unavailable.
QUARN_API long long timer_us();

/// The monotonic counter in nanoseconds; 0 when the counter is unavailable.
QUARN_API long long timer_ns();

/// The platform services behind the clock and the timers. The library starts with the system's
/// own; `SetClockSource` replaces them, for instance in a test that must see given readings or
/// must not set the machine's clock.
class QUARN_API ClockSource {
public:
    virtual ~ClockSource();

    /// The system clock as a count of 100-nanosecond units since 1601-01-01 00:00:00 UTC.
    virtual long long ReadSystemClock() = 0;
    /// Sets the system clock from a UTC record whose weekday is already computed; nonzero on
    /// success.
    virtual int SetSystemClock(const SysTime& st) = 0;
    /// The counter frequency in counts per second, asked once when the source is installed; 0 or
    /// less when there is no counter.
    virtual long long QueryCounterFrequency() = 0;
    /// The counter reading, in counts.
    virtual long long ReadCounter() = 0;
};

/// Installs `source` (not owned; it must outlive its use) for the clock and the timers, or the
/// system's own for null, asks its counter frequency and resets the clock's smoothing state.
/// Meant for start-up and tests: calls of the clock or the timers must not run meanwhile.
QUARN_API void SetClockSource(ClockSource* source);

}  // namespace Quarn
