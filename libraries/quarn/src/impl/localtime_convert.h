#pragma once

// The conversions of quarn/localtime.h between UTC and a zone's local time, over a source of the
// zone's yearly daylight-saving spans: the range table for a given zone, or a zone's own table of
// its years. Header-only (templates over the source). Internal to the library.

#include <optional>
#include <utility>
#include <vector>

#include "dst_span.h"
#include "quarn/time.h"
#include "quarn/timezone.h"

namespace Quarn::Impl {

/// The spans of a zone from the range table (`GetDstSpan`).
class TableSpans {
public:
    explicit TableSpans(const TimeZone& tz) : m_tz(tz) {}
    const TimeZone& Zone() const { return m_tz; }
    bool Span(unsigned year, DstSpan& span) const { return GetDstSpan(year, m_tz, span); }

private:
    const TimeZone& m_tz;
};

/// A zone with the spans of the years 1970 .. 2100 computed at once (`ComputeDstYear`, the range
/// table left alone) and those of other years on request.
class YearSpans {
public:
    explicit YearSpans(TimeZone tz) : m_tz(std::move(tz)) {
        for (unsigned year = kFirst; year <= kLast; ++year) {
            DstSpan span;
            if (Compute(year, span)) {
                m_spans.emplace_back(span);
            } else {
                m_spans.emplace_back();
            }
        }
    }
    const TimeZone& Zone() const { return m_tz; }
    bool Span(unsigned year, DstSpan& span) const {
        if (year < kFirst || year > kLast) {
            return Compute(year, span);
        }
        const std::optional<DstSpan>& kept = m_spans[year - kFirst];
        if (kept) {
            span = *kept;
        }
        return kept.has_value();
    }

private:
    static constexpr unsigned kFirst = 1970;
    static constexpr unsigned kLast = 2100;

    bool Compute(unsigned year, DstSpan& span) const {
        const DstYear answer = ComputeDstYear(year, m_tz);
        if (!answer.HasSpan()) {
            return false;
        }
        span = answer.Span();
        return true;
    }

    TimeZone m_tz;
    std::vector<std::optional<DstSpan>> m_spans;
};

/// The result of a UTC-to-local conversion: the local time value and the marker 0, 1 or 2;
/// `st` is the record of the local standard time value when `bRecord` (then also of `x` unless
/// the marker is 1).
struct LocalTime {
    long long x = 0;
    int nMarker = 0;
    bool bRecord = false;
    SysTime st;
};

constexpr long long kMsPerMinute = 60000;
constexpr long long kMsPerHour = 3600000;

/// UTC to local time; no daylight time for a local time without a record.
template <class Spans>
LocalTime UtcToLocal(long long xUtc, const Spans& spans) {
    const TimeZone& tz = spans.Zone();
    LocalTime out;
    if (__builtin_sub_overflow(xUtc, tz.nBias * kMsPerMinute, &out.x)) {
        out.x = xUtc;  // no such time
        return out;
    }
    out.bRecord = TimeToSysTime(out.x, out.st) != 0;
    DstSpan span;
    if (!out.bRecord || !spans.Span(static_cast<unsigned>(out.st.nYear), span)) {
        return out;
    }
    bool inDst = span.xDst <= out.x && out.x < span.xStd;
    if (!inDst && span.bCrossesYear) {
        DstSpan previous;
        if (spans.Span(static_cast<unsigned>(out.st.nYear) - 1, previous)) {
            span = previous;
            inDst = span.xDst <= out.x && out.x < span.xStd;
        }
    }
    if (!inDst) {
        return out;
    }
    const long long x = out.x - tz.nDaylightBias * kMsPerMinute;
    if (x >= span.xStdHour && x < span.xStdHour + kMsPerHour) {
        // The hour that repeats: its second pass, in standard time (the record stays).
        out.nMarker = 2;
        return out;
    }
    out.x = x;
    out.nMarker = 1;
    return out;
}

/// UTC to a local record with `nDst` set; 0 when the local time has no record.
template <class Spans>
int UtcToLocalRecord(long long xUtc, const Spans& spans, SysTime& out) {
    LocalTime local = UtcToLocal(xUtc, spans);
    if (local.nMarker == 1) {
        local.bRecord = TimeToSysTime(local.x, local.st) != 0;
    }
    if (!local.bRecord) {
        return 0;
    }
    local.st.nDst = static_cast<std::int16_t>(local.nMarker);
    out = local.st;
    return 1;
}

/// A local record to UTC (`nDst` as `SysTimeToTime` with a zone reads it); 0 when the record has
/// no time value.
template <class Spans>
int LocalToUtc(const SysTime& st, const Spans& spans, long long& xTime) {
    const TimeZone& tz = spans.Zone();
    long long local = 0;
    if (!SysTimeToTime(st, local)) {
        return 0;
    }
    bool inDst = st.nDst == 1 || st.nDst == 2;
    DstSpan span;
    if (st.nDst == -1 && spans.Span(static_cast<unsigned>(st.nYear), span)) {
        inDst = span.xDst <= local && local < span.xStd;
        DstSpan previous;
        if (!inDst && span.bCrossesYear &&
            spans.Span(static_cast<unsigned>(st.nYear) - 1, previous)) {
            inDst = previous.xDst <= local && local < previous.xStd;
        }
    }
    long long x = local + tz.nBias * kMsPerMinute;
    if (inDst && st.nDst != 2) {
        x += tz.nDaylightBias * kMsPerMinute;
    }
    xTime = x;
    return 1;
}

}  // namespace Quarn::Impl
