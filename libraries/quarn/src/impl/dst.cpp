// Daylight-saving ranges of a zone record from its recurring and per-year rules, each year's range
// kept in the range table once computed.

#include "quarn/dst.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dst_span.h"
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
    SysTime st = MakeSysTime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                             hour, minute);
    st.nDst = -1;
    return st;
}

// The day of a weekday rule in `year`: its occurrence, the fourth for a missing fifth.
unsigned WeekdayRuleDay(unsigned year, const Rule& rule) {
    const auto month = static_cast<unsigned>(rule.nMonth);
    const auto dayOfWeek = static_cast<unsigned>(rule.nDayOfWeek);
    const unsigned day =
        GetDayForDayOfWeek(year, month, dayOfWeek, static_cast<unsigned>(rule.nDay));
    if (day == 0 && rule.nDay == 5) {
        return GetDayForDayOfWeek(year, month, dayOfWeek, 4);
    }
    return day;
}

// The range record of a weekday rule; false when its day does not exist.
bool WeekdayRuleRecord(unsigned year, const Rule& rule, SysTime& out) {
    unsigned y = year, month = static_cast<unsigned>(rule.nMonth), day = WeekdayRuleDay(year, rule);
    if (day == 0) {
        return false;
    }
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
    if (left > GetDays(year)) {
        return false;
    }
    unsigned month = 1;
    while (left > GetDays(year, month)) {
        left -= GetDays(year, month++);
    }
    out = RangeRecord(year, month, left, rule.nHour, rule.nMinute);
    return true;
}

// The rules that make the range of one year: the kind of both rules (1 day of year, 2 weekday),
// the records that hold the start and end rules (their years play no part), and the year the end
// rule is looked up in.
struct YearRules {
    int kind = 0;
    const SysTime* pStart = nullptr;
    const SysTime* pEnd = nullptr;
    unsigned endYear = 0;
};

// The rules of `year`: the per-year entries of the start in `year` and of the end in its end year
// (the next year when the entry's range crosses the year end), each falling back to the zone's
// recurring rule.
YearRules RulesOfYear(unsigned year, const TimeZone& tz) {
    YearRules rules;
    rules.endYear = year;
    for (const DynamicDst& entry : tz.lstDynamicDst) {
        // Most entries are of other years: one test for both years passes them.
        const long long startYear = entry.stDaylightDate.nYear,
                        endYear = entry.stStandardDate.nYear;
        if (startYear != year && endYear != rules.endYear) {
            continue;
        }
        if (startYear == year) {
            const SysTime& start = entry.stDaylightDate;
            rules.pStart = &start;
            const bool crosses = entry.nDstType == 2 ? start.nMonth > entry.stStandardDate.nMonth
                                                     : start.nDay > entry.stStandardDate.nDay;
            if (crosses) {
                ++rules.endYear;
            }
        }
        if (endYear == rules.endYear) {
            rules.kind = entry.nDstType;
            rules.pEnd = &entry.stStandardDate;
        }
        if (rules.pStart && rules.pEnd) {
            break;
        }
    }
    if (!rules.pStart) {
        rules.kind = tz.nDstType;
        rules.pStart = &tz.stDaylightDate;
    }
    if (!rules.pEnd) {
        rules.pEnd = &tz.stStandardDate;
    }
    return rules;
}

// The range records of `year` from its rules; false when a day does not exist or the kind is
// unknown. A start after the end in the calendar moves the end into the next year; otherwise the
// end stays in the year of the rule that gave it (a period of more than a year).
bool RangeRecords(unsigned year, const YearRules& rules, SysTime& stDst, SysTime& stStd) {
    const Rule start = RuleOf(*rules.pStart), end = RuleOf(*rules.pEnd);
    unsigned endYear = rules.endYear;
    if (rules.kind == 2) {
        if (start.nMonth > end.nMonth) {
            endYear = year + 1;
        }
        return WeekdayRuleRecord(year, start, stDst) && WeekdayRuleRecord(endYear, end, stStd);
    }
    if (rules.kind == 1) {
        if (start.nDay > end.nDay) {
            endYear = year + 1;
        }
        return YearDayRuleRecord(year, start, stDst) && YearDayRuleRecord(endYear, end, stStd);
    }
    return false;
}

bool SameDate(const SysTime& a, const SysTime& b) {
    return a.nYear == b.nYear && a.nMonth == b.nMonth && a.nDay == b.nDay;
}

// The answer of `year` from its rules.
Impl::DstYear AnswerOfRules(unsigned year, const YearRules& rules) {
    SysTime stDst, stStd;
    if (!RangeRecords(year, rules, stDst, stStd)) {
        return {};
    }
    return {stDst, stStd};
}

// The fields of a record that make a rule: month .. milliseconds, 14 bytes.
constexpr std::size_t kRuleFirst = offsetof(SysTime, nMonth);
constexpr std::size_t kRuleEnd = offsetof(SysTime, nDst);
static_assert(kRuleEnd - kRuleFirst == 14 && sizeof(SysTime) == 18);

// `n` bytes of a record from `offset`, in the low bytes of a word.
std::uint64_t Bytes(const SysTime& st, std::size_t offset, std::size_t n) {
    std::uint64_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&st) + offset, n);
    return word;
}

// The table key of a year and its rules of kind 1 or 2: the rule fields of both records as they
// lie in memory (28 bytes), the year, the kind and whether the end year is the next year.
Impl::DstKey KeyOf(unsigned year, const YearRules& r) {
    const SysTime& start = *r.pStart;
    const SysTime& end = *r.pEnd;
    const std::uint64_t tail = std::uint64_t{year} << 32 |
                               std::uint64_t(static_cast<unsigned>(r.kind)) << 48 |
                               std::uint64_t{r.endYear - year} << 56;
    return {Bytes(start, kRuleFirst, 8),
            Bytes(start, kRuleFirst + 8, 6) | Bytes(end, kRuleFirst, 2) << 48,
            Bytes(end, kRuleFirst + 2, 8), Bytes(end, kRuleFirst + 10, 4) | tail};
}

// Whether `year` may have a range: the zone has a daylight rule and a record can hold the year.
bool HasRangeYear(unsigned year, const TimeZone& tz) {
    return IsEnabledDst(tz) && year <= kLastYear;
}

bool InSpan(const Impl::DstYear& answer, long long t) {
    if (!answer.HasSpan()) {
        return false;
    }
    const Impl::DstSpan span = answer.Span();
    return span.xDst <= t && t < span.xStd;
}

}  // namespace

int IsEnabledDst(const TimeZone& tz) {
    return tz.stDaylightDate.nMonth > 0 ? 1 : 0;
}

int GetDstRange(unsigned year, const TimeZone& tz, SysTime& stDstTime, SysTime& stStdTime) {
    const Impl::DstYear answer = Impl::GetDstYear(year, tz);
    if (!answer.HasRange()) {
        return 0;
    }
    answer.GetRecords(stDstTime, stStdTime);
    return 1;
}

int GetDstRange(unsigned year, const TimeZone& tz, long long& xDstTime, long long& xStdTime) {
    const Impl::DstYear answer = Impl::GetDstYear(year, tz);
    if (!answer.HasSpan()) {
        return 0;
    }
    const Impl::DstSpan span = answer.Span();
    xDstTime = span.xDst;
    xStdTime = span.xStd;
    return 1;
}

int IsDstRange(const SysTime& st, const TimeZone& tz, SysTime& stDstTime, SysTime& stStdTime) {
    long long t = 0;
    if (!SysTimeToTime(st, t)) {
        return 0;
    }
    const auto year = static_cast<unsigned>(st.nYear);
    const Impl::DstYear answer = Impl::GetDstYear(year, tz);
    if (!answer.HasRange()) {
        return 0;
    }
    answer.GetRecords(stDstTime, stStdTime);
    if (InSpan(answer, t)) {
        return 1;
    }
    if (!answer.EndsInLaterYear()) {
        return 0;
    }
    return InSpan(Impl::GetDstYear(year - 1, tz), t);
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
    if (!GetDstRange(year, tz, stDst, stStd)) {
        return 0;
    }
    if (stDst.nYear != stStd.nYear && !GetDstRange(year - 1, tz, stDst, stStd)) {
        return 0;
    }
    return SameDate(st, stStd);
}

int IsDstEndDay(const long long& xTime, const TimeZone& tz) {
    SysTime st;
    return TimeToSysTime(xTime, st) && IsDstEndDay(st, tz);
}

namespace Impl {

DstYear ComputeDstYear(unsigned year, const TimeZone& tz) {
    if (!HasRangeYear(year, tz)) {
        return {};
    }
    return AnswerOfRules(year, RulesOfYear(year, tz));
}

DstYear GetDstYear(unsigned year, const TimeZone& tz) {
    DstYear answer;  // the one object returned, built in the caller's place
    if (!HasRangeYear(year, tz)) {
        return answer;
    }
    const YearRules rules = RulesOfYear(year, tz);
    if (rules.kind != 1 && rules.kind != 2) {
        return answer;
    }
    const DstKey key = KeyOf(year, rules);
    if (FindDstYear(key, answer)) {
        return answer;
    }
    answer = AnswerOfRules(year, rules);
    KeepDstYear(key, answer);
    return answer;
}

}  // namespace Impl

}  // namespace Quarn
