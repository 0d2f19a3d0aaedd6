#pragma once

// Conversions between UTC and local time by zone record or the current zone.

#include <cerrno>
#include <string>
#include <string_view>

#include "quarn/expected.h"
#include "quarn/export.h"
#include "quarn/time.h"
#include "quarn/timezone.h"

// Conversions between UTC and local wall-clock time for a `TimeZone` or for the system's current
// zone (`GetTimeZone`). Local standard time = UTC - `nBias`; local daylight time = UTC - `nBias` -
// `nDaylightBias` (minutes). The daylight-saving marker `nDst` of a local record: 0 standard time,
// 1 daylight time, 2 standard time in the hour that repeats when daylight time ends (the second
// pass). Read back by the local-to-UTC conversion: 1 daylight time, 2 standard time, -1 decided
// by the zone's rules (a reading in the repeated hour counts as its first pass, a reading in the
// skipped hour as daylight time), anything else standard time. The conversions with a given
// zone take each year's daylight range from the table of kept ranges (dst.h).
//
// The "Local" functions use the system's current zone. They keep it per thread and fetch it
// again when TZ changes, /etc/localtime or /etc/timezone change, or `SetTimeZone` is called.

namespace Quarn {

/// UTC time value to local time value. Always 1.
QUARN_API int AdjustTimeZone(long long& xLocal, const long long& xUtcTime, const TimeZone& tz);
/// UTC record to local time value; 0 (output untouched) when the record has no time value.
QUARN_API int AdjustTimeZone(long long& xAdjustedTime, const SysTime& stSrc, const TimeZone& tz);
/// UTC time value to local record with `nDst` set; 0 (output untouched) when the local time has
/// no record form (before 1601).
QUARN_API int AdjustTimeZone(SysTime& stAdjusted, const long long& xSrcTime, const TimeZone& tz);
/// UTC record to local record with `nDst` set; 0 (output untouched) when either conversion fails.
QUARN_API int AdjustTimeZone(SysTime& stAdjusted, const SysTime& stSrc, const TimeZone& tz);

/// UTC time value to local record, as the third `AdjustTimeZone`.
QUARN_API int TimeToSysTime(const long long& xTime, SysTime& st, const TimeZone& tz);
/// Local record to UTC time value, `nDst` as described above; 0 (output untouched) when the
/// record has no time value.
QUARN_API int SysTimeToTime(const SysTime& st, long long& xTime, const TimeZone& tz);

/// UTC time value to local record in the system's zone.
QUARN_API int TimeToLocalSysTime(const long long& xTime, SysTime& st);
/// UTC time value to local wall-clock time value in the system's zone.
QUARN_API int TimeToLocalTime(const long long& xTime, long long& xLocal);
/// Local record in the system's zone to UTC time value.
QUARN_API int LocalSysTimeToTime(const SysTime& st, long long& xTime);
/// Local wall-clock time value in the system's zone to UTC time value (the rules decide `nDst`).
QUARN_API int LocalTimeToTime(const long long& xLocal, long long& xTime);

/// The current local time (system zone) as a wall-clock time value.
QUARN_API int GetCurLocalTime(long long& xTime);
/// The current local time (system zone) as a record with `nDst` set.
QUARN_API int GetCurLocalTime(SysTime& st);
/// The current local wall-clock time value; 0 when it cannot be determined.
QUARN_API long long GetCurLocalTime();

/// Sets the system clock from a local record of the system zone; 0 without touching the clock
/// when the record does not convert or the system refuses.
QUARN_API int SetCurLocalTime(const SysTime& st);
/// Sets the system clock from a local wall-clock time value of the system zone.
QUARN_API int SetCurLocalTime(const long long& xLocal);

/// Renders a UTC time value as local time of the system zone by the pattern `fmt` (the tokens of
/// `GetDateTimeFormat`); a value that does not convert renders as the all-zero record. 1 when the
/// result is not empty.
QUARN_API int GetLocalDateTimeFormat(std::wstring& out, const std::wstring& fmt,
                                     const long long& xTime);
/// The same, returning the text.
QUARN_API std::wstring GetLocalDateTimeFormat(const std::wstring& fmt, const long long& xTime);
/// The same into `buf` of `size` characters with the terminator; 0, writing nothing, when `buf`
/// is null, `size` is 0, the result is empty or it does not fit.
QUARN_API int GetLocalDateTimeFormat(wchar_t* buf, unsigned size, const std::wstring& fmt,
                                     const long long& xTime);

// Modern forms

/// The local wall-clock time of a UTC time point in `tz`, as `AdjustTimeZone(xLocal, xUtc, tz)`
/// gives it. Example:
/// @code
/// Quarn::LocalTimePoint wall = Quarn::ToLocal(Quarn::GetCurTimePoint(), zone);
/// @endcode
[[nodiscard]] inline LocalTimePoint ToLocal(TimePoint utc, const TimeZone& tz) {
    long long local = 0;
    AdjustTimeZone(local, ToTimeValue(utc), tz);
    return ToLocalTimePoint(local);
}

/// The local record of a UTC time point in `tz` with `nDst` set, as
/// `TimeToSysTime(xTime, st, tz)` gives it; an error (EINVAL) when the local time has no record
/// form.
[[nodiscard]] inline Expected<SysTime> ToLocalSysTime(TimePoint utc, const TimeZone& tz) {
    SysTime st;
    if (!TimeToSysTime(ToTimeValue(utc), st, tz)) {
        return Error{EINVAL, "the local time has no record form"};
    }
    return st;
}

/// The UTC time point of a local wall-clock time in `tz`, the zone's rules deciding a reading in
/// the repeated or the skipped hour (its record with `nDst` -1 through
/// `SysTimeToTime(st, xTime, tz)`); an error (EINVAL) when it has no record form.
[[nodiscard]] inline Expected<TimePoint> ToUtc(LocalTimePoint local, const TimeZone& tz) {
    SysTime st;
    long long utc = 0;
    if (!TimeToSysTime(ToTimeValue(local), st) || !SysTimeToTime(st, utc, tz)) {
        return Error{EINVAL, "the local time has no UTC time value"};
    }
    return ToTimePoint(utc);
}

/// The local wall-clock time of a UTC time point in the system's zone, as `TimeToLocalTime`
/// gives it; an error (EINVAL) when the zone cannot be determined or the time does not convert.
[[nodiscard]] inline Expected<LocalTimePoint> ToLocal(TimePoint utc) {
    long long local = 0;
    if (!TimeToLocalTime(ToTimeValue(utc), local)) {
        return Error{EINVAL, "the time has no local time in the system's zone"};
    }
    return ToLocalTimePoint(local);
}

/// The local record of a UTC time point in the system's zone with `nDst` set, as
/// `TimeToLocalSysTime` gives it; an error (EINVAL) when it does not convert.
[[nodiscard]] inline Expected<SysTime> ToLocalSysTime(TimePoint utc) {
    SysTime st;
    if (!TimeToLocalSysTime(ToTimeValue(utc), st)) {
        return Error{EINVAL, "the time has no local record in the system's zone"};
    }
    return st;
}

/// The UTC time point of a local wall-clock time in the system's zone, as `LocalTimeToTime`
/// gives it; an error (EINVAL) when it does not convert.
[[nodiscard]] inline Expected<TimePoint> ToUtc(LocalTimePoint local) {
    long long utc = 0;
    if (!LocalTimeToTime(ToTimeValue(local), utc)) {
        return Error{EINVAL, "the local time has no UTC time value in the system's zone"};
    }
    return ToTimePoint(utc);
}

/// The current local wall-clock time in the system's zone, as `GetCurLocalTime(xTime)` reads it;
/// an error (EINVAL) when the zone cannot be determined.
[[nodiscard]] inline Expected<LocalTimePoint> GetCurLocalTimePoint() {
    long long local = 0;
    if (!GetCurLocalTime(local)) {
        return Error{EINVAL, "the system's zone cannot be determined"};
    }
    return ToLocalTimePoint(local);
}

/// Renders a UTC time point as local time of the system's zone by the pattern `fmt`, as
/// `GetLocalDateTimeFormat(fmt, xTime)` renders its time value.
[[nodiscard]] inline std::wstring FormatLocalDateTime(std::wstring_view fmt, TimePoint utc) {
    return GetLocalDateTimeFormat(std::wstring(fmt), ToTimeValue(utc));
}

}  // namespace Quarn
