// Conversions between UTC and local time, with the current zone cached between zone changes.

#include "quarn/localtime.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dst_span.h"
#include "quarn/timeformat.h"
#include "timezone_watch.h"

namespace Quarn {

namespace {

constexpr long long kMsPerMinute = 60000;
constexpr long long kMsPerHour = 3600000;

// The ranges of one zone, computed on request.
class FreshSpans {
public:
    explicit FreshSpans(const TimeZone& tz) : m_tz(tz) {}
    const TimeZone& Zone() const { return m_tz; }
    bool Span(unsigned year, Impl::DstSpan& span) const {
        return Impl::GetDstSpan(year, m_tz, span);
    }

private:
    const TimeZone& m_tz;
};

// The system's zone with the ranges of the years around now computed once.
class CachedZone {
public:
    explicit CachedZone(TimeZone tz) : m_tz(std::move(tz)) {
        for (unsigned year = kFirst; year <= kLast; ++year) {
            Impl::DstSpan span;
            if (Impl::GetDstSpan(year, m_tz, span)) {
                m_spans.emplace_back(span);
            } else {
                m_spans.emplace_back();
            }
        }
    }
    const TimeZone& Zone() const { return m_tz; }
    bool Span(unsigned year, Impl::DstSpan& span) const {
        if (year < kFirst || year > kLast)
            return Impl::GetDstSpan(year, m_tz, span);
        const std::optional<Impl::DstSpan>& cached = m_spans[year - kFirst];
        if (cached)
            span = *cached;
        return cached.has_value();
    }

private:
    static constexpr unsigned kFirst = 1970;
    static constexpr unsigned kLast = 2100;
    TimeZone m_tz;
    std::vector<std::optional<Impl::DstSpan>> m_spans;
};

// The result of a UTC-to-local conversion: the local time value, the marker 0, 1 or 2, and the
// local record when the value has one.
struct LocalTime {
    long long x = 0;
    int nMarker = 0;
    bool bRecord = false;
    SysTime st;
};

template <class Spans>
LocalTime UtcToLocal(long long xUtc, const Spans& spans) {
    const TimeZone& tz = spans.Zone();
    LocalTime out;
    if (__builtin_sub_overflow(xUtc, tz.nBias * kMsPerMinute, &out.x)) {
        out.x = xUtc;  // no such time
        return out;
    }
    out.bRecord = TimeToSysTime(out.x, out.st) != 0;
    Impl::DstSpan span;
    if (!out.bRecord || !spans.Span(static_cast<unsigned>(out.st.nYear), span))
        return out;
    bool inDst = span.xDst <= out.x && out.x < span.xStd;
    if (!inDst && span.bCrossesYear) {
        Impl::DstSpan previous;
        if (spans.Span(static_cast<unsigned>(out.st.nYear) - 1, previous)) {
            span = previous;
            inDst = span.xDst <= out.x && out.x < span.xStd;
        }
    }
    if (!inDst)
        return out;
    const long long daylight = tz.nDaylightBias * kMsPerMinute;
    const long long x = out.x - daylight;
    if (x >= span.xStdHour && x < span.xStdHour + kMsPerHour) {
        // The hour that repeats: its second pass, in standard time (the record stays).
        out.nMarker = 2;
        return out;
    }
    out.x = x;
    out.nMarker = 1;
    out.bRecord = TimeToSysTime(out.x, out.st) != 0;
    return out;
}

template <class Spans>
int UtcToLocalRecord(long long xUtc, const Spans& spans, SysTime& out) {
    LocalTime local = UtcToLocal(xUtc, spans);
    if (!local.bRecord)
        return 0;
    local.st.nDst = static_cast<std::int16_t>(local.nMarker);
    out = local.st;
    return 1;
}

template <class Spans>
int LocalToUtc(const SysTime& st, const Spans& spans, long long& xTime) {
    const TimeZone& tz = spans.Zone();
    long long local = 0;
    if (!SysTimeToTime(st, local))
        return 0;
    bool inDst = st.nDst == 1 || st.nDst == 2;
    Impl::DstSpan span;
    if (st.nDst == -1 && spans.Span(static_cast<unsigned>(st.nYear), span)) {
        inDst = span.xDst <= local && local < span.xStd;
        Impl::DstSpan previous;
        if (!inDst && span.bCrossesYear &&
            spans.Span(static_cast<unsigned>(st.nYear) - 1, previous))
            inDst = previous.xDst <= local && local < previous.xStd;
    }
    long long x = local + tz.nBias * kMsPerMinute;
    if (inDst && st.nDst != 2)
        x += tz.nDaylightBias * kMsPerMinute;
    xTime = x;
    return 1;
}

// ---- the system's zone, kept per thread ---------------------------------------------------

struct ThreadZone {
    bool bTzSet = false;
    std::string strTz;
    unsigned long long nGeneration = 0;
    std::unique_ptr<CachedZone> pZone;
};

thread_local ThreadZone t_zone;

// The system's current zone; null when it cannot be determined.
const CachedZone* SystemZone() {
    const char* tz = std::getenv("TZ");
    const unsigned long long generation = Impl::SystemZoneGeneration(tz == nullptr);
    ThreadZone& cache = t_zone;
    if (cache.pZone && cache.nGeneration == generation && cache.bTzSet == (tz != nullptr) &&
        (!tz || std::strcmp(tz, cache.strTz.c_str()) == 0))
        return cache.pZone.get();
    TimeZone zone;
    if (!GetTimeZone(zone)) {
        cache.pZone.reset();
        return nullptr;
    }
    cache.pZone = std::make_unique<CachedZone>(std::move(zone));
    cache.bTzSet = tz != nullptr;
    cache.strTz = tz ? tz : "";
    cache.nGeneration = generation;
    return cache.pZone.get();
}

}  // namespace

int AdjustTimeZone(long long& xLocal, const long long& xUtcTime, const TimeZone& tz) {
    xLocal = UtcToLocal(xUtcTime, FreshSpans(tz)).x;
    return 1;
}

int AdjustTimeZone(long long& xAdjustedTime, const SysTime& stSrc, const TimeZone& tz) {
    long long utc = 0;
    if (!SysTimeToTime(stSrc, utc))
        return 0;
    return AdjustTimeZone(xAdjustedTime, utc, tz);
}

int AdjustTimeZone(SysTime& stAdjusted, const long long& xSrcTime, const TimeZone& tz) {
    return UtcToLocalRecord(xSrcTime, FreshSpans(tz), stAdjusted);
}

int AdjustTimeZone(SysTime& stAdjusted, const SysTime& stSrc, const TimeZone& tz) {
    long long utc = 0;
    return SysTimeToTime(stSrc, utc) && AdjustTimeZone(stAdjusted, utc, tz);
}

int TimeToSysTime(const long long& xTime, SysTime& st, const TimeZone& tz) {
    return AdjustTimeZone(st, xTime, tz);
}

int SysTimeToTime(const SysTime& st, long long& xTime, const TimeZone& tz) {
    return LocalToUtc(st, FreshSpans(tz), xTime);
}

int TimeToLocalSysTime(const long long& xTime, SysTime& st) {
    const CachedZone* zone = SystemZone();
    return zone && UtcToLocalRecord(xTime, *zone, st);
}

int TimeToLocalTime(const long long& xTime, long long& xLocal) {
    SysTime st;
    return TimeToLocalSysTime(xTime, st) && SysTimeToTime(st, xLocal);
}

int LocalSysTimeToTime(const SysTime& st, long long& xTime) {
    const CachedZone* zone = SystemZone();
    return zone && LocalToUtc(st, *zone, xTime);
}

int LocalTimeToTime(const long long& xLocal, long long& xTime) {
    SysTime st;
    return TimeToSysTime(xLocal, st) && LocalSysTimeToTime(st, xTime);
}

int GetCurLocalTime(long long& xTime) {
    long long now = 0;
    GetCurTime(now);
    const CachedZone* zone = SystemZone();
    if (!zone)
        return 0;
    xTime = UtcToLocal(now, *zone).x;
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
    if (!TimeToLocalSysTime(xTime, st))
        st = SysTime{};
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
