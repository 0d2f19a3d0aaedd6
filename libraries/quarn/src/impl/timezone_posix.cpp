// Parser of POSIX TZ rule strings and the days on which their changes fall.

#include "timezone_posix.h"

#include <cctype>
#include <chrono>

namespace Quarn::Impl::Tzif {

namespace {

using namespace std::chrono;

constexpr int32_t kHour = 3600;

// Reads a rule string left to right with a single cursor, m_pos. A failed step doesn't move the
// cursor back, so a parser serves for one `Parse` call, and a false result ends that parse.
class RuleParser {
public:
    explicit RuleParser(std::string_view text) : m_text(text) {}

    bool Parse(PosixRule& rule) {
        if (!Name(rule.std.strAbbr) || !Offset(rule.std.nOffset)) {
            return false;
        }
        // "EST5" reads as 18000 and is stored as -18000, the seconds to add to UTC for local time.
        rule.std.nOffset = -rule.std.nOffset;  // POSIX counts west of UTC
        if (AtEnd()) {
            return true;
        }
        rule.bHasDst = true;
        rule.dst.bDst = true;
        if (!Name(rule.dst.strAbbr)) {
            return false;
        }
        // Without an offset of its own, daylight time is one hour ahead of standard: "EST5EDT"
        // gives -18000 + 3600 = -14400.
        rule.dst.nOffset = rule.std.nOffset + kHour;
        if (!AtEnd() && Peek() != ',') {
            if (!Offset(rule.dst.nOffset)) {
                return false;
            }
            rule.dst.nOffset = -rule.dst.nOffset;
        }
        if (AtEnd()) {  // no change days given: the US rule
            rule.start = RuleDate{RuleDate::kMonthWeekDay, 0, 2, 3, 2 * kHour};
            rule.end = RuleDate{RuleDate::kMonthWeekDay, 0, 1, 11, 2 * kHour};
            return true;
        }
        // Both change days are required, and `AtEnd` rejects trailing text.
        return Take(',') && Date(rule.start) && Take(',') && Date(rule.end) && AtEnd();
    }

private:
    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    bool Take(char c) {
        if (Peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }

    // Accepts plain letters or a form in angle brackets that also allows digits and signs.
    // "<+03>-3" yields "+03" without the brackets and leaves the cursor at "-3". Fewer than three
    // characters fail.
    bool Name(std::string& name) {
        const size_t begin = m_pos;
        if (Take('<')) {
            while (!AtEnd() && Peek() != '>') {
                const unsigned char c = static_cast<unsigned char>(Peek());
                if (!std::isalnum(c) && c != '+' && c != '-') {
                    return false;
                }
                ++m_pos;
            }
            name.assign(m_text.substr(begin + 1, m_pos - begin - 1));
            return Take('>') && name.size() >= 3;
        }
        while (std::isalpha(static_cast<unsigned char>(Peek()))) {
            ++m_pos;
        }
        name.assign(m_text.substr(begin, m_pos - begin));
        return name.size() >= 3;
    }

    bool Number(int lo, int hi, int& value) {
        const size_t begin = m_pos;
        value = 0;
        // Four digits at most keep `value` below 10000, so it cannot overflow. A fifth digit stays
        // unread and fails the caller's next step.
        while (std::isdigit(static_cast<unsigned char>(Peek())) && m_pos - begin < 4) {
            value = value * 10 + (Peek() - '0');
            ++m_pos;
        }
        return m_pos > begin && value >= lo && value <= hi;
    }

    // [+-]hh[:mm[:ss]] with hours up to `maxHours`.
    bool Clock(int maxHours, int32_t& seconds) {
        int sign = 1;
        if (Take('-')) {
            sign = -1;
        } else {
            Take('+');
        }
        int h = 0, m = 0, s = 0;
        if (!Number(0, maxHours, h)) {
            return false;
        }
        if (Take(':') && (!Number(0, 59, m) || (Take(':') && !Number(0, 59, s)))) {
            return false;
        }
        // The sign covers the whole time: "-3:30" is -(10800 + 1800) = -12600, not -10800 + 1800.
        seconds = sign * (h * kHour + m * 60 + s);
        return true;
    }

    bool Offset(int32_t& seconds) { return Clock(24, seconds); }

    bool Date(RuleDate& date) {
        date = RuleDate{};
        if (Take('M')) {
            date.nKind = RuleDate::kMonthWeekDay;
            if (!Number(1, 12, date.nMonth) || !Take('.') || !Number(1, 5, date.nWeek) ||
                !Take('.') || !Number(0, 6, date.nDay)) {
                return false;
            }
        } else if (Take('J')) {
            date.nKind = RuleDate::kJulianNoLeap;
            if (!Number(1, 365, date.nDay)) {
                return false;
            }
        } else {
            date.nKind = RuleDate::kDayOfYear;
            if (!Number(0, 365, date.nDay)) {
                return false;
            }
        }
        // Without a '/', the time keeps the default of `RuleDate`. With one, it may be negative or
        // run past the day, up to 167 hours either way.
        return !Take('/') || Clock(167, date.nTime);
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

sys_days RuleDay(const RuleDate& date, int y) {
    const year yr{y};
    switch (date.nKind) {
        case RuleDate::kJulianNoLeap: {
            // Jn never counts February 29, so J60 is March 1 every year: January 1 plus 59 days in
            // a common year, plus 60 in a leap year.
            const int leapDay = yr.is_leap() && date.nDay >= 60 ? 1 : 0;
            return sys_days{yr / January / 1} + days{date.nDay - 1 + leapDay};
        }
        case RuleDate::kDayOfYear:
            // Zero-based and counting February 29: day 59 is February 29 in a leap year, otherwise
            // March 1. Day 365 of a common year falls on the next January 1.
            return sys_days{yr / January / 1} + days{date.nDay};
        case RuleDate::kMonthWeekDay:
            break;
    }
    const weekday wd{static_cast<unsigned>(date.nDay)};
    const month mo{static_cast<unsigned>(date.nMonth)};
    // Week 5 means the last such weekday, since many months have only four.
    if (date.nWeek >= 5) {
        return sys_days{yr / mo / wd[last]};
    }
    return sys_days{yr / mo / wd[static_cast<unsigned>(date.nWeek)]};
}

}  // namespace

bool ParsePosixRule(std::string_view text, PosixRule& rule) {
    // Parsed into a local, so `rule` is left unchanged on failure.
    PosixRule parsed;
    if (!RuleParser(text).Parse(parsed)) {
        return false;
    }
    rule = parsed;
    return true;
}

// UTC seconds since 1970 of the change in year `y`. The rule's time is wall time under the offset
// in force before the change, so that offset is subtracted: 02:00 at -18000 is 07:00 UTC. An
// offset of 0 gives the wall-clock seconds themselves.
int64_t RuleChangeTime(const RuleDate& date, int y, int32_t nOffsetBefore) {
    const int64_t day = RuleDay(date, y).time_since_epoch().count();
    return day * 86400 + date.nTime - nOffsetBefore;
}

}  // namespace Quarn::Impl::Tzif
