// Daylight-saving ranges of a zone record from its recurring and per-year rules.

#include "quarn/dst.h"

#include "quarn/calendar.h"

namespace Quarn {

namespace {

constexpr unsigned kLastYear = 30827;  // the last year a record can hold

// The working values of a start or end rule.
struct Rule {
    int nMonth = 0, nDay = 0, nDayOfWeek = 0, nHour = 0, nMinute = 0, nSecond = 0, nMs = 0;
};

Rule RuleOf(const SysTime& st) {
    return {st.nMonth, st.nDay, st.nDayOfWeek, st.nHour, st.nMinute, st.nSecond, st.nMilliseconds};
}

SysTime RangeRecord(unsigned year, unsigned month, unsigned day, int hour, int minute) {
    SysTime st;
    st.nYear = static_cast<std::int16_t>(year);
    st.nMonth = static_cast<std::int16_t>(month);
    st.nDay = static_cast<std::int16_t>(day);
    st.nHour = static_cast<std::int16_t>(hour);
    st.nMinute = static_cast<std::int16_t>(minute);
    st.nDst = -1;
    return st;
}

// The day of a weekday rule in `year`: its occurrence, the fourth for a missing fifth.
unsigned WeekdayRuleDay(unsigned year, const Rule& rule) {
    const auto month = static_cast<unsigned>(rule.nMonth);
    const auto dayOfWeek = static_cast<unsigned>(rule.nDayOfWeek);
    const unsigned day =
        GetDayForDayOfWeek(year, month, dayOfWeek, static_cast<unsigned>(rule.nDay));
    if (day == 0 && rule.nDay == 5)
        return GetDayForDayOfWeek(year, month, dayOfWeek, 4);
    return day;
}

// The range record of a weekday rule; false when its day does not exist.
bool WeekdayRuleRecord(unsigned year, const Rule& rule, SysTime& out) {
    unsigned y = year, month = static_cast<unsigned>(rule.nMonth), day = WeekdayRuleDay(year, rule);
    if (day == 0)
        return false;
    int hour = rule.nHour, minute = rule.nMinute;
    // 23:59:59.999 stands for midnight at the end of the day; the range keeps its year.
    if (hour == 23 && minute == 59 && rule.nSecond == 59 && rule.nMs == 999 &&
        GetNextDay(y, month, day)) {
        hour = 0;
        minute = 0;
    }
    out = RangeRecord(year, month, day, hour, minute);
    return true;
}

// The range record of a day-of-year rule; false when the day lies beyond the year.
bool YearDayRuleRecord(unsigned year, const Rule& rule, SysTime& out) {
    unsigned left = rule.nDay > 1 ? static_cast<unsigned>(rule.nDay) : 1;
    if (left > GetDays(year))
        return false;
    unsigned month = 1;
    while (left > GetDays(year, month))
        left -= GetDays(year, month++);
    out = RangeRecord(year, month, left, rule.nHour, rule.nMinute);
    return true;
}

// The rules that make the range of one year: the kind of both rules (1 day of year, 2 weekday),
// the start and end rules, and the year the end rule is looked up in.
struct YearRules {
    int kind = 0;
    Rule start, end;
    unsigned endYear = 0;
};

// The rules of `year`: the per-year entries of the start in `year` and of the end in its end year
// (the next year when the entry's range crosses the year end), each falling back to the zone's
// recurring rule.
YearRules RulesOfYear(unsigned year, const TimeZone& tz) {
    YearRules rules;
    rules.endYear = year;
    bool haveStart = false, haveEnd = false;
    for (const DynamicDst& entry : tz.lstDynamicDst) {
        if (static_cast<long long>(entry.stDaylightDate.nYear) == year) {
            rules.start = RuleOf(entry.stDaylightDate);
            haveStart = true;
            const bool crosses = entry.nDstType == 2
                                     ? rules.start.nMonth > entry.stStandardDate.nMonth
                                     : rules.start.nDay > entry.stStandardDate.nDay;
            if (crosses)
                ++rules.endYear;
        }
        if (static_cast<long long>(entry.stStandardDate.nYear) == rules.endYear) {
            rules.kind = entry.nDstType;
            rules.end = RuleOf(entry.stStandardDate);
            haveEnd = true;
        }
        if (haveStart && haveEnd)
            break;
    }
    if (!haveStart) {
        rules.kind = tz.nDstType;
        rules.start = RuleOf(tz.stDaylightDate);
    }
    if (!haveEnd)
        rules.end = RuleOf(tz.stStandardDate);
    return rules;
}

// The range records of `year` from its rules; false when a day does not exist or the kind is
// unknown. A start after the end in the calendar moves the end into the next year; otherwise the
// end stays in the year of the rule that gave it (a period of more than a year).
bool RangeRecords(unsigned year, const YearRules& rules, SysTime& stDst, SysTime& stStd) {
    unsigned endYear = rules.endYear;
    if (rules.kind == 2) {
        if (rules.start.nMonth > rules.end.nMonth)
            endYear = year + 1;
        return WeekdayRuleRecord(year, rules.start, stDst) &&
               WeekdayRuleRecord(endYear, rules.end, stStd);
    }
    if (rules.kind == 1) {
        if (rules.start.nDay > rules.end.nDay)
            endYear = year + 1;
        return YearDayRuleRecord(year, rules.start, stDst) &&
               YearDayRuleRecord(endYear, rules.end, stStd);
    }
    return false;
}

bool SameDate(const SysTime& a, const SysTime& b) {
    return a.nYear == b.nYear && a.nMonth == b.nMonth && a.nDay == b.nDay;
}

// A range's two records as time values.
bool RangeValues(const SysTime& stDst, const SysTime& stStd, long long& xDst, long long& xStd) {
    long long s = 0, e = 0;
    if (!SysTimeToTime(stDst, s) || !SysTimeToTime(stStd, e))
        return false;
    xDst = s;
    xStd = e;
    return true;
}

int InRange(unsigned year, const TimeZone& tz, long long t) {
    long long s = 0, e = 0;
    return GetDstRange(year, tz, s, e) && s <= t && t < e;
}

}  // namespace

int IsEnabledDst(const TimeZone& tz) {
    return tz.stDaylightDate.nMonth > 0 ? 1 : 0;
}

int GetDstRange(unsigned year, const TimeZone& tz, SysTime& stDstTime, SysTime& stStdTime) {
    if (!IsEnabledDst(tz) || year > kLastYear)
        return 0;
    SysTime stDst, stStd;
    if (!RangeRecords(year, RulesOfYear(year, tz), stDst, stStd))
        return 0;
    stDstTime = stDst;
    stStdTime = stStd;
    return 1;
}

int GetDstRange(unsigned year, const TimeZone& tz, long long& xDstTime, long long& xStdTime) {
    SysTime stDst, stStd;
    return GetDstRange(year, tz, stDst, stStd) && RangeValues(stDst, stStd, xDstTime, xStdTime);
}

int IsDstRange(const SysTime& st, const TimeZone& tz, SysTime& stDstTime, SysTime& stStdTime) {
    long long t = 0;
    if (!SysTimeToTime(st, t))
        return 0;
    const auto year = static_cast<unsigned>(st.nYear);
    SysTime stDst, stStd;
    if (!GetDstRange(year, tz, stDst, stStd))
        return 0;
    stDstTime = stDst;
    stStdTime = stStd;
    long long s = 0, e = 0;
    if (RangeValues(stDst, stStd, s, e) && s <= t && t < e)
        return 1;
    if (st.nYear == stStd.nYear)
        return 0;
    return InRange(year - 1, tz, t);
}

int IsDstRange(const SysTime& st, const TimeZone& tz) {
    SysTime stDst, stStd;
    return IsDstRange(st, tz, stDst, stStd);
}

int IsDstRange(const long long& xTime, const TimeZone& tz, SysTime& stDstTime, SysTime& stStdTime) {
    SysTime st;
    return TimeToSysTime(xTime, st) && IsDstRange(st, tz, stDstTime, stStdTime);
}

int IsDstRange(const long long& xTime, const TimeZone& tz) {
    SysTime st;
    return TimeToSysTime(xTime, st) && IsDstRange(st, tz);
}

int IsDstStartDay(const SysTime& st, const TimeZone& tz) {
    SysTime stDst, stStd;
    return GetDstRange(static_cast<unsigned>(st.nYear), tz, stDst, stStd) && SameDate(st, stDst);
}

int IsDstStartDay(const long long& xTime, const TimeZone& tz) {
    SysTime st;
    return TimeToSysTime(xTime, st) && IsDstStartDay(st, tz);
}

int IsDstEndDay(const SysTime& st, const TimeZone& tz) {
    const auto year = static_cast<unsigned>(st.nYear);
    SysTime stDst, stStd;
    if (!GetDstRange(year, tz, stDst, stStd))
        return 0;
    if (stDst.nYear != stStd.nYear && !GetDstRange(year - 1, tz, stDst, stStd))
        return 0;
    return SameDate(st, stStd);
}

int IsDstEndDay(const long long& xTime, const TimeZone& tz) {
    SysTime st;
    return TimeToSysTime(xTime, st) && IsDstEndDay(st, tz);
}

}  // namespace Quarn
