#pragma once

// Parser of POSIX TZ rule strings, as used by the TZ variable and by the footer of a TZif file,
// and the local time types they name. Internal to the library. Times are seconds since
// 1970-01-01 00:00:00 UTC; offsets are seconds east of UTC.

#include <cstdint>
#include <string>
#include <string_view>

namespace Quarn::Impl::Tzif {

/// One local time type: offset from UTC, daylight flag and abbreviation.
struct LocalType {
    int32_t nOffset = 0;
    bool bDst = false;
    std::string strAbbr;

    bool operator==(const LocalType&) const = default;
};

/// The day a POSIX rule changes on.
struct RuleDate {
    enum Kind { kJulianNoLeap, kDayOfYear, kMonthWeekDay };
    Kind nKind = kMonthWeekDay;
    int nDay = 0;          ///< Jn: 1..365 (29 February never counted); n: 0..365; Mm.w.d: weekday d
    int nWeek = 0;         ///< Mm.w.d: occurrence w, 1..5 (5 = the last)
    int nMonth = 0;        ///< Mm.w.d: month m, 1..12
    int32_t nTime = 7200;  ///< local wall time of the change, seconds, -167 h .. 167 h
};

/// A POSIX TZ rule: standard time and, optionally, daylight time with its two change days.
struct PosixRule {
    LocalType std;
    LocalType dst;
    bool bHasDst = false;
    RuleDate start;  ///< daylight time begins, wall time of standard time
    RuleDate end;    ///< standard time begins, wall time of daylight time
};

/// Parses a POSIX TZ rule ("EST5EDT,M3.2.0,M11.1.0", "<+0330>-3:30", "JST-9"). A daylight name
/// without a rule takes the US rule M3.2.0,M11.1.0. Returns false for malformed text.
bool ParsePosixRule(std::string_view text, PosixRule& rule);

/// The UTC time at which `date` falls in `year`, given the offset in force before the change.
int64_t RuleChangeTime(const RuleDate& date, int year, int32_t nOffsetBefore);

}  // namespace Quarn::Impl::Tzif
