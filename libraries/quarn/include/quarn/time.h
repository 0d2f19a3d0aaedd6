#pragma once

// Time values, system-time records, the clock and the high-resolution timers.

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "quarn/expected.h"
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

// Modern forms

/// The unit of a time value: one millisecond.
using TimeValueDuration = std::chrono::milliseconds;

/// A UTC time value as a `std::chrono` time point of the system clock, in milliseconds. Its range
/// covers every time value (`std::chrono::system_clock::time_point` itself, in nanoseconds, holds
/// only 1677 .. 2262 with libstdc++, so convert to it only within those years). A finer time
/// point, such as `system_clock::now()`, becomes one through `ToTimePoint(ToTimeValue(tp))` or
/// `std::chrono::floor<TimeValueDuration>(tp)`.
using TimePoint = std::chrono::sys_time<TimeValueDuration>;

/// A zone-less wall-clock time value as a `std::chrono::local_time` in milliseconds.
using LocalTimePoint = std::chrono::local_time<TimeValueDuration>;

/// The time value of 1970-01-01 00:00:00.000, the epoch of the `std::chrono` clocks.
inline constexpr long long kUnixEpochTimeValue = 11644473600000;

/// The time point of a UTC time value, e.g. `ToTimePoint(kUnixEpochTimeValue)` is the system
/// clock's epoch. `t` must not lie below `LLONG_MIN + kUnixEpochTimeValue`.
[[nodiscard]] constexpr TimePoint ToTimePoint(long long t) {
    return TimePoint{TimeValueDuration{t - kUnixEpochTimeValue}};
}

/// The time point of a zone-less wall-clock time value, as `ToTimePoint` for UTC.
[[nodiscard]] constexpr LocalTimePoint ToLocalTimePoint(long long t) {
    return LocalTimePoint{TimeValueDuration{t - kUnixEpochTimeValue}};
}

/// The UTC time value of a system-clock time point of any precision, rounded down to the
/// millisecond (as the time value of the system's 100-nanosecond clock reading is for every
/// instant since 1601). Example:
/// @code
/// long long t = Quarn::ToTimeValue(std::chrono::system_clock::now());
/// @endcode
template <typename Duration>
[[nodiscard]] constexpr long long ToTimeValue(std::chrono::sys_time<Duration> tp) {
    return std::chrono::floor<TimeValueDuration>(tp.time_since_epoch()).count() +
           kUnixEpochTimeValue;
}

/// The wall-clock time value of a `std::chrono::local_time`, as `ToTimeValue` for UTC.
template <typename Duration>
[[nodiscard]] constexpr long long ToTimeValue(std::chrono::local_time<Duration> tp) {
    return std::chrono::floor<TimeValueDuration>(tp.time_since_epoch()).count() +
           kUnixEpochTimeValue;
}

/// The current UTC time as a time point, read (and smoothed) as `GetCurTime()` reads it.
[[nodiscard]] inline TimePoint GetCurTimePoint() {
    return ToTimePoint(GetCurTime());
}

/// The record of a time value without any time zone, as `TimeToSysTime(t, st)` gives it; an
/// error (EINVAL) for a negative value or one past 30827-12-31 23:59:59.999.
[[nodiscard]] inline Expected<SysTime> ToSysTime(long long t) {
    SysTime st;
    if (!TimeToSysTime(t, st)) {
        return Error{EINVAL, "the time value has no record form"};
    }
    return st;
}

/// The time value of a record without any time zone, as `SysTimeToTime(st, t)` gives it; an
/// error (EINVAL) when a field is out of range. Example:
/// @code
/// if (auto t = Quarn::ToTimeValue(Quarn::MakeSysTime(2024, 2, 30))) { ... }  // no value
/// @endcode
[[nodiscard]] inline Expected<long long> ToTimeValue(const SysTime& st) {
    long long t = 0;
    if (!SysTimeToTime(st, t)) {
        return Error{EINVAL, "the record has a field out of range"};
    }
    return t;
}

/// The monotonic counter behind `timer_ns` as a `std::chrono` clock (a TrivialClock), for
/// measuring intervals: `now()` is `timer_ns()` nanoseconds after the clock's epoch (its epoch
/// when there is no counter).
struct TimerClock {
    using duration = std::chrono::nanoseconds;                         ///< the reading's unit
    using rep = duration::rep;                                         ///< a count of nanoseconds
    using period = duration::period;                                   ///< one nanosecond
    using time_point = std::chrono::time_point<TimerClock, duration>;  ///< a reading
    static constexpr bool is_steady = true;                            ///< never goes back

    /// The counter now.
    [[nodiscard]] static time_point now() noexcept { return time_point{duration{timer_ns()}}; }
};

}  // namespace Quarn
