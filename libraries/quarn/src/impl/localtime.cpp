// Conversions between UTC and local time: a given zone's through the range table, the current
// zone's through its own table of years, kept per thread between zone changes.

#include "quarn/localtime.h"

#include <memory>
#include <string>

#include "localtime_convert.h"
#include "quarn/timeformat.h"
#include "timezone_process.h"
#include "timezone_seam.h"
#include "timezone_watch.h"

namespace Quarn {

namespace {

// ---- the system's zone, kept per thread ---------------------------------------------------

struct ThreadZone {
    Impl::ZoneEnv reading;  // the zone variables of the latest call
    Impl::ZoneEnv env;      // those that `pZone` was read with
    unsigned long long nGeneration = 0;
    std::unique_ptr<Impl::YearSpans> pZone;
};

thread_local ThreadZone t_zone;

// The system's current zone; null when it cannot be determined.
const Impl::YearSpans* SystemZone() {
    ThreadZone& cache = t_zone;
    // Into storage kept from call to call: no allocation while the variables stay the same.
    cache.reading.Read();
    const unsigned long long generation = Impl::SystemZoneGeneration(!cache.reading.tz);
    if (cache.pZone && cache.nGeneration == generation && cache.env == cache.reading) {
        return cache.pZone.get();
    }
    Impl::ZoneSeam::beforeZoneRead();
    TimeZone zone;
    {
        const Impl::ZoneEnvPin pin(cache.reading);
        if (!GetTimeZone(zone)) {
            cache.pZone.reset();
            return nullptr;
        }
    }
    cache.pZone = std::make_unique<Impl::YearSpans>(std::move(zone));
    cache.env = cache.reading;
    cache.nGeneration = generation;
    return cache.pZone.get();
}

}  // namespace

int AdjustTimeZone(long long& xLocal, const long long& xUtcTime, const TimeZone& tz) {
    xLocal = Impl::UtcToLocal(xUtcTime, Impl::TableSpans(tz)).x;
    return 1;
}

int AdjustTimeZone(long long& xAdjustedTime, const SysTime& stSrc, const TimeZone& tz) {
    long long utc = 0;
    if (!SysTimeToTime(stSrc, utc)) {
        return 0;
    }
    return AdjustTimeZone(xAdjustedTime, utc, tz);
}

int AdjustTimeZone(SysTime& stAdjusted, const long long& xSrcTime, const TimeZone& tz) {
    return Impl::UtcToLocalRecord(xSrcTime, Impl::TableSpans(tz), stAdjusted);
}

int AdjustTimeZone(SysTime& stAdjusted, const SysTime& stSrc, const TimeZone& tz) {
    long long utc = 0;
    return SysTimeToTime(stSrc, utc) && AdjustTimeZone(stAdjusted, utc, tz);
}

int TimeToSysTime(const long long& xTime, SysTime& st, const TimeZone& tz) {
    return AdjustTimeZone(st, xTime, tz);
}

int SysTimeToTime(const SysTime& st, long long& xTime, const TimeZone& tz) {
    return Impl::LocalToUtc(st, Impl::TableSpans(tz), xTime);
}

int TimeToLocalSysTime(const long long& xTime, SysTime& st) {
    const Impl::YearSpans* zone = SystemZone();
    return zone && Impl::UtcToLocalRecord(xTime, *zone, st);
}

int TimeToLocalTime(const long long& xTime, long long& xLocal) {
    SysTime st;
    return TimeToLocalSysTime(xTime, st) && SysTimeToTime(st, xLocal);
}

int LocalSysTimeToTime(const SysTime& st, long long& xTime) {
    const Impl::YearSpans* zone = SystemZone();
    return zone && Impl::LocalToUtc(st, *zone, xTime);
}

int LocalTimeToTime(const long long& xLocal, long long& xTime) {
    SysTime st;
    return TimeToSysTime(xLocal, st) && LocalSysTimeToTime(st, xTime);
}

int GetCurLocalTime(long long& xTime) {
    long long now = 0;
    GetCurTime(now);
    const Impl::YearSpans* zone = SystemZone();
    if (!zone) {
        return 0;
    }
    xTime = Impl::UtcToLocal(now, *zone).x;
    return 1;
}

int GetCurLocalTime(SysTime& st) {
    return TimeToLocalSysTime(GetCurTime(), st);
}

long long GetCurLocalTime() {
    long long xTime = 0;
    return GetCurLocalTime(xTime) ? xTime : 0;
}

int SetCurLocalTime(const SysTime& st) {
    long long xTime = 0;
    return LocalSysTimeToTime(st, xTime) && SetCurTime(xTime);
}

int SetCurLocalTime(const long long& xLocal) {
    SysTime st;
    return TimeToSysTime(xLocal, st) && SetCurLocalTime(st);
}

namespace {

// The local record of a UTC value, or the all-zero record when it does not convert.
SysTime LocalRecord(const long long& xTime) {
    SysTime st;
    if (!TimeToLocalSysTime(xTime, st)) {
        st = SysTime{};
    }
    return st;
}

}  // namespace

int GetLocalDateTimeFormat(std::wstring& out, const std::wstring& fmt, const long long& xTime) {
    return GetDateTimeFormat(out, fmt, LocalRecord(xTime));
}

std::wstring GetLocalDateTimeFormat(const std::wstring& fmt, const long long& xTime) {
    return GetDateTimeFormat(fmt, LocalRecord(xTime));
}

int GetLocalDateTimeFormat(wchar_t* buf, unsigned size, const std::wstring& fmt,
                           const long long& xTime) {
    return GetDateTimeFormat(buf, size, fmt, LocalRecord(xTime));
}

}  // namespace Quarn
