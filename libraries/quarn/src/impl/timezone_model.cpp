// The Windows model of an IANA zone derived from its TZif data.

#include "timezone_model.h"

#include <utility>

#include "quarn/dst.h"

namespace Quarn::Impl {

namespace {

constexpr int32_t kDay = 86400;
constexpr long long kUnixEpochMs = 11644473600000LL;  // 1970-01-01 as a time value
constexpr int kReferenceYear = 2023;                  // a common year for fixed-day rules

// Wall-clock seconds since 1970 as a record; false before 1601.
bool WallRecord(int64_t wall, SysTime& st) {
    return TimeToSysTime(wall * 1000 + kUnixEpochMs, st);
}

int Minutes(int32_t seconds) {
    return seconds / 60;
}

void SetClock(SysTime& st, int32_t seconds) {
    st.nHour = static_cast<std::int16_t>(seconds / 3600);
    st.nMinute = static_cast<std::int16_t>(seconds / 60 % 60);
    st.nSecond = static_cast<std::int16_t>(seconds % 60);
}

// The recurring date of a POSIX change day: month, occurrence, weekday and wall time. A fixed day
// of the year becomes the weekday and occurrence it has in a common year; a time outside the day
// moves the weekday, 24:00 stays on its day as 23:59:59.999.
SysTime RecurringDate(const Tzif::RuleDate& date) {
    SysTime st;
    int weekday = date.nDay;
    st.nMonth = static_cast<std::int16_t>(date.nMonth);
    st.nDay = static_cast<std::int16_t>(date.nWeek);
    if (date.nKind != Tzif::RuleDate::kMonthWeekDay) {
        Tzif::RuleDate midnight = date;
        midnight.nTime = 0;
        SysTime day;
        WallRecord(Tzif::RuleChangeTime(midnight, kReferenceYear, 0), day);
        st.nMonth = day.nMonth;
        st.nDay = static_cast<std::int16_t>((day.nDay - 1) / 7 + 1);
        weekday = day.nDayOfWeek;
    }
    int32_t time = date.nTime;
    if (time == kDay) {
        SetClock(st, kDay - 1);
        st.nMilliseconds = 999;
    } else {
        const int32_t shift = time >= 0 ? time / kDay : -((-time + kDay - 1) / kDay);
        time -= shift * kDay;
        weekday = ((weekday + shift) % 7 + 7) % 7;
        SetClock(st, time);
    }
    st.nDayOfWeek = static_cast<std::int16_t>(weekday);
    return st;
}

// The changes of one calendar year (by the wall clock before each change).
struct YearChanges {
    bool bStart = false, bEnd = false;
    int64_t nStartWall = 0, nEndWall = 0;
    int32_t nStdOffset = 0, nSave = 0;
};

YearChanges ChangesOf(const Tzif::ZoneData& zone, int year, bool negative) {
    auto daylight = [negative](const Tzif::LocalType& type) { return type.bDst != negative; };
    const int64_t from = Tzif::RuleChangeTime({Tzif::RuleDate::kDayOfYear, 0, 0, 0, 0}, year, 0);
    const int64_t to = Tzif::RuleChangeTime({Tzif::RuleDate::kDayOfYear, 0, 0, 0, 0}, year + 1, 0);
    YearChanges out;
    out.nStdOffset = zone.TypeAt(from + 182 * kDay).nOffset;
    for (const Tzif::Transition& t : zone.TransitionsBetween(from - 2 * kDay, to + 2 * kDay)) {
        const int64_t wall = t.nAt + t.before.nOffset;
        if (wall < from || wall >= to || daylight(t.before) == daylight(t.after)) {
            continue;
        }
        if (daylight(t.after)) {
            if (out.bStart) {
                continue;  // a second daylight period: the first start stays
            }
            out.bStart = true;
            out.nStartWall = wall;
            out.nStdOffset = t.before.nOffset;
            out.nSave = t.after.nOffset - t.before.nOffset;
        } else {
            out.bEnd = true;
            out.nEndWall = wall;
            if (!out.bStart) {
                out.nStdOffset = t.after.nOffset;
                out.nSave = t.before.nOffset - t.after.nOffset;
            }
        }
    }
    // A year that ends daylight time without having begun it (a daylight period of more than a
    // year): its daylight time begins with the year, so that the year has a range of its own.
    if (out.bEnd && !out.bStart && daylight(zone.TypeAt(from - zone.TypeAt(from).nOffset))) {
        out.bStart = true;
        out.nStartWall = from;
    }
    return out;
}

// The changes that a recurring rule gives in a calendar year, in the same form.
YearChanges RuleChangesOf(const TimeZone& rule, const RegTzi& tzi, int year) {
    YearChanges out;
    out.nStdOffset = -tzi.nBias * 60;
    out.nSave = IsEnabledDst(rule) ? -tzi.nDaylightBias * 60 : 0;
    const auto y = static_cast<unsigned>(year);
    long long s = 0, e = 0;
    if (GetDstRange(y, rule, s, e)) {
        out.bStart = true;
        out.nStartWall = (s - kUnixEpochMs) / 1000;
        SysTime stDst, stStd;
        GetDstRange(y, rule, stDst, stStd);
        if (stDst.nYear == stStd.nYear) {
            out.bEnd = true;
            out.nEndWall = (e - kUnixEpochMs) / 1000;
        }
    }
    SysTime stDst, stStd;
    if (!out.bEnd && GetDstRange(y - 1, rule, stDst, stStd) && stStd.nYear == year &&
        GetDstRange(y - 1, rule, s, e)) {
        out.bEnd = true;
        out.nEndWall = (e - kUnixEpochMs) / 1000;
    }
    return out;
}

bool SameChanges(const YearChanges& a, const YearChanges& b) {
    return a.bStart == b.bStart && a.bEnd == b.bEnd && a.nStdOffset == b.nStdOffset &&
           a.nSave == b.nSave && (!a.bStart || a.nStartWall == b.nStartWall) &&
           (!a.bEnd || a.nEndWall == b.nEndWall);
}

// The date of one real change as a rule of its year: weekday and its occurrence in the month.
SysTime YearDate(int64_t wall) {
    SysTime st;
    if (!WallRecord(wall, st)) {
        return SysTime{};
    }
    const int occurrence = (st.nDay - 1) / 7 + 1;
    st.nDay = static_cast<std::int16_t>(occurrence);
    st.nDst = 0;
    return st;
}

RegTzi YearTzi(const YearChanges& changes, int year) {
    RegTzi tzi;
    tzi.nBias = -Minutes(changes.nStdOffset);
    tzi.nDaylightBias = -Minutes(changes.nSave);
    if (changes.bStart) {
        tzi.stDaylightDate = YearDate(changes.nStartWall);
    }
    if (changes.bEnd) {
        tzi.stStandardDate = YearDate(changes.nEndWall);
    }
    tzi.stDaylightDate.nYear = static_cast<std::int16_t>(year);
    tzi.stStandardDate.nYear = static_cast<std::int16_t>(year);
    return tzi;
}

bool SameDate(const SysTime& a, const SysTime& b) {
    return a.nYear == b.nYear && a.nMonth == b.nMonth && a.nDayOfWeek == b.nDayOfWeek &&
           a.nDay == b.nDay && a.nHour == b.nHour && a.nMinute == b.nMinute &&
           a.nSecond == b.nSecond && a.nMilliseconds == b.nMilliseconds;
}

bool NegativeDst(const Tzif::PosixRule& rule) {
    return rule.bHasDst && rule.dst.nOffset < rule.std.nOffset;
}

}  // namespace

RegTzi RuleTzi(const Tzif::PosixRule& rule) {
    Tzif::PosixRule r = rule;
    if (NegativeDst(r)) {
        std::swap(r.std, r.dst);
        std::swap(r.start, r.end);
    }
    RegTzi tzi;
    tzi.nBias = -Minutes(r.std.nOffset);
    if (r.bHasDst) {
        tzi.nDaylightBias = -Minutes(r.dst.nOffset - r.std.nOffset);
        tzi.stDaylightDate = RecurringDate(r.start);
        tzi.stStandardDate = RecurringDate(r.end);
    }
    return tzi;
}

TimeZone ZoneOfTzi(const RegTzi& tzi) {
    TimeZone tz;
    tz.nBias = tzi.nBias;
    tz.nStandardBias = tzi.nStandardBias;
    if (tzi.stDaylightDate.nMonth != 0) {
        tz.nDstType = 2;
        tz.nDaylightBias = tzi.nDaylightBias;
        tz.stDaylightDate = tzi.stDaylightDate;
        tz.stStandardDate = tzi.stStandardDate;
    }
    return tz;
}

bool SameTzi(const RegTzi& a, const RegTzi& b) {
    return a.nBias == b.nBias && a.nStandardBias == b.nStandardBias &&
           a.nDaylightBias == b.nDaylightBias && SameDate(a.stStandardDate, b.stStandardDate) &&
           SameDate(a.stDaylightDate, b.stDaylightDate);
}

ZoneModel BuildZoneModel(const Tzif::ZoneData& zone) {
    const Tzif::PosixRule current = zone.CurrentRule();
    ZoneModel model;
    model.tzi = RuleTzi(current);
    const TimeZone rule = ZoneOfTzi(model.tzi);
    const bool negative = NegativeDst(current);
    // A range that runs into the next year takes its end from the next year's rule, and a year
    // whose rule finds no end has no range: under such a rule every year from the first
    // differing one on keeps a rule of its own, up to the year after the last.
    const bool crossing =
        IsEnabledDst(rule) && rule.stDaylightDate.nMonth > rule.stStandardDate.nMonth;
    bool keepOn = false, previousDiffers = false;
    for (int year = kFirstRuleYear; year <= kLastRuleYear + 1; ++year) {
        const bool inRange = year <= kLastRuleYear;
        const YearChanges real = inRange ? ChangesOf(zone, year, negative) : YearChanges{};
        const bool differs = inRange && !SameChanges(real, RuleChangesOf(rule, model.tzi, year));
        if (differs) {
            model.lstYears[year] = YearTzi(real, year);
        } else if (previousDiffers || keepOn) {
            RegTzi tzi = model.tzi;
            tzi.stDaylightDate.nYear = static_cast<std::int16_t>(year);
            tzi.stStandardDate.nYear = static_cast<std::int16_t>(year);
            model.lstYears[year] = tzi;
        }
        previousDiffers = differs;
        keepOn = keepOn || (differs && crossing);
    }
    return model;
}

}  // namespace Quarn::Impl
