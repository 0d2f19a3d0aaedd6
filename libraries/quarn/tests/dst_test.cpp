// Tests of the daylight-saving ranges.

#include "quarn/dst.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "timezone_fixture.h"

namespace {

using QuarnTest::MakeYear;
using QuarnTest::MakeZone;
using QuarnTest::Record;
using QuarnTest::RuleAt;

// A southern rule: first Sunday of October 02:00 to first Sunday of April 03:00.
Quarn::TimeZone Southern() {
    // The start month (10) is later than the end month (4), so a range that starts in one year
    // ends in the next: 2024 gives 6 October 2024 02:00 to 6 April 2025 03:00.
    return MakeZone(-600, RuleAt(10, 1, 0, 2), RuleAt(4, 1, 0, 3));
}

// A record that does not convert is reported by a non-fatal check, since the fatal gtest checks
// cannot be used in a function that returns a value; the caller then goes on with whatever `t`
// holds.
long long Value(const Quarn::SysTime& st) {
    long long t = 0;
    EXPECT_EQ(Quarn::SysTimeToTime(st, t), 1) << st;
    return t;
}

struct RangeCase {
    const char* what;
    Quarn::TimeZone tz;
    unsigned year;
    Quarn::SysTime start;  // nYear 0: no range
    Quarn::SysTime end;
};

// Runs one case through the record form and the chrono form, which must agree on whether there is
// a range before its ends are compared.
void ExpectRange(const RangeCase& c) {
    // Year 1 marks the outputs as untouched: a call that finds no range must leave it there.
    Quarn::SysTime stDst = Record(1, 1, 1), stStd = Record(1, 1, 1);
    const int found = Quarn::GetDstRange(c.year, c.tz, stDst, stStd);
    const std::optional<Quarn::DstRange> range =
        Quarn::FindDstRange(std::chrono::year{static_cast<int>(c.year)}, c.tz);
    EXPECT_EQ(range.has_value(), found == 1) << c.what;
    if (c.start.nYear == 0) {
        EXPECT_EQ(found, 0) << c.what;
        EXPECT_EQ(stDst.nYear, 1) << c.what << ": outputs written without a range";
        return;
    }
    // A fatal check leaves only this function, so the caller's loop still runs its remaining
    // cases.
    ASSERT_EQ(found, 1) << c.what;
    Quarn::SysTime start = c.start, end = c.end;
    // Returned ends carry the marker -1, so the expected copies get it too and both sides are
    // converted alike.
    start.nDst = end.nDst = -1;
    EXPECT_EQ(Value(stDst), Value(start)) << c.what << ": " << stDst;
    EXPECT_EQ(Value(stStd), Value(end)) << c.what << ": " << stStd;
    EXPECT_EQ(stDst.nDst, -1);
    // The weekday field of the end is 0 even when the day is no Sunday: the day-of-the-year case
    // ends on 26 October 2024, a Saturday.
    EXPECT_EQ(stStd.nDayOfWeek, 0);
    EXPECT_EQ(stStd.nYear, end.nYear) << c.what;
    // Dereferencing an empty optional is undefined, so the comparisons below need this fatal
    // check; the agreement check above lets the test go on.
    ASSERT_TRUE(range.has_value()) << c.what;
    EXPECT_EQ(range->begin, Quarn::ToLocalTimePoint(Value(start))) << c.what;
    EXPECT_EQ(range->end, Quarn::ToLocalTimePoint(Value(end))) << c.what;
}

TEST(GetDstRangeTest, RecurringRules) {
    Quarn::TimeZone lastSunday = MakeZone(0, RuleAt(3, 5, 0, 1), RuleAt(10, 5, 0, 2));
    Quarn::TimeZone fifthMissing = MakeZone(0, RuleAt(4, 5, 0, 1), RuleAt(10, 5, 0, 2));
    // The last Saturday of March 2024 is the 30th, and its last millisecond moves the start to the
    // 31st at 00:00.
    Quarn::TimeZone midnight =
        MakeZone(0, RuleAt(3, 5, 6, 23, 59, 59, 999), RuleAt(10, 5, 6, 23, 59, 59, 999));
    // One millisecond less and the start stays on the 30th. The expected 23:59 has no seconds, so
    // the rule's 59.998 seconds are dropped from the range.
    Quarn::TimeZone almostMidnight =
        MakeZone(0, RuleAt(3, 5, 6, 23, 59, 59, 998), RuleAt(10, 5, 0, 2));
    // With kind 1 the day field counts from 1 January, leap day included: day 60 of 2024 is 29
    // February (31 + 29), day 300 is 26 October.
    Quarn::TimeZone dayOfYear = MakeZone(0, RuleAt(2, 60, 0, 2), RuleAt(10, 300, 0, 3));
    dayOfYear.nDstType = 1;
    Quarn::TimeZone dayOfYearTooLate = dayOfYear;
    dayOfYearTooLate.stDaylightDate.nDay = 367;
    const RangeCase cases[] = {
        {"US rule 2024", QuarnTest::UsEastern(), 2024, Record(2024, 3, 10, 2),
         Record(2024, 11, 3, 2)},
        {"last Sunday", lastSunday, 2024, Record(2024, 3, 31, 1), Record(2024, 10, 27, 2)},
        {"fifth Sunday missing falls back to the fourth", fifthMissing, 2024,
         Record(2024, 4, 28, 1), Record(2024, 10, 27, 2)},
        {"southern rule ends next year", Southern(), 2024, Record(2024, 10, 6, 2),
         Record(2025, 4, 6, 3)},
        {"23:59:59.999 is the next midnight", midnight, 2024, Record(2024, 3, 31, 0),
         Record(2024, 10, 27, 0)},
        {"only exactly 23:59:59.999", almostMidnight, 2024, Record(2024, 3, 30, 23, 59),
         Record(2024, 10, 27, 2)},
        {"day of the year", dayOfYear, 2024, Record(2024, 2, 29, 2), Record(2024, 10, 26, 3)},
        {"day of the year beyond the year", dayOfYearTooLate, 2024, {}, {}},
        {"no daylight month", MakeZone(0), 2024, {}, {}},
        {"before 1980", QuarnTest::UsEastern(), 1979, {}, {}},
        {"after the last year of a record", QuarnTest::UsEastern(), 40000, {}, {}},
    };
    for (const RangeCase& c : cases) {
        ExpectRange(c);
    }
}

TEST(GetDstRangeTest, BadRulesHaveNoRange) {
    // Each start breaks one field: month 13, occurrence 0, occurrence 6 (5 is the highest, meaning
    // the last), weekday 7. The end stays valid, so the missing range is due to the start.
    for (const Quarn::SysTime& start :
         {RuleAt(13, 2, 0, 2), RuleAt(3, 0, 0, 2), RuleAt(3, 6, 0, 2), RuleAt(3, 2, 7, 2)}) {
        Quarn::TimeZone tz = MakeZone(300, start, RuleAt(11, 1, 0, 2));
        Quarn::SysTime a, b;
        EXPECT_EQ(Quarn::GetDstRange(2024, tz, a, b), 0) << start;
    }
    Quarn::TimeZone otherKind = QuarnTest::UsEastern();
    otherKind.nDstType = 3;
    Quarn::SysTime a, b;
    EXPECT_EQ(Quarn::GetDstRange(2024, otherKind, a, b), 0);
}

TEST(GetDstRangeTest, PerYearRules) {
    Quarn::TimeZone northern = QuarnTest::UsEastern();
    for (int year = 2007; year <= 2010; ++year) {
        // These dates differ from the recurring rule's, so the result shows which rule was used:
        // 2007 starts on 1 April here, on 11 March by the recurring rule.
        northern.lstDynamicDst.push_back(MakeYear(year, RuleAt(4, 1, 0, 2), RuleAt(10, 5, 0, 2)));
    }
    // Per-year rules count only in a zone whose recurring rule has daylight time, so 2007 has no
    // range here despite its own entry.
    Quarn::TimeZone withoutDaylight = MakeZone(300);
    withoutDaylight.lstDynamicDst = northern.lstDynamicDst;
    Quarn::TimeZone southern = Southern();
    for (int year = 2008; year <= 2010; ++year) {
        // The end is taken from the entry of the following year. For 2010 there is no 2011 entry,
        // and the recurring rule does not stand in for it, so no range is found.
        southern.lstDynamicDst.push_back(MakeYear(year, RuleAt(9, 5, 0, 2), RuleAt(3, 5, 0, 3)));
    }
    // Daylight time from October 2020 without an end in 2020; the 2021 rule ends it in November.
    Quarn::TimeZone longPeriod = QuarnTest::UsEastern();
    longPeriod.lstDynamicDst = {MakeYear(2020, RuleAt(10, 1, 0, 2), Quarn::SysTime{}),
                                MakeYear(2021, Quarn::SysTime{}, RuleAt(11, 1, 0, 2))};
    Quarn::TimeZone noDaylightYear = QuarnTest::UsEastern();
    // An empty entry overrides the recurring rule, which would otherwise start daylight time on 11
    // March 2012.
    noDaylightYear.lstDynamicDst.push_back(MakeYear(2012, Quarn::SysTime{}, Quarn::SysTime{}));
    const RangeCase cases[] = {
        {"a year with its own rule", northern, 2007, Record(2007, 4, 1, 2),
         Record(2007, 10, 28, 2)},
        {"the last year with its own rule", northern, 2010, Record(2010, 4, 4, 2),
         Record(2010, 10, 31, 2)},
        {"after the rules: the recurring rule", northern, 2011, Record(2011, 3, 13, 2),
         Record(2011, 11, 6, 2)},
        {"per-year rules without a recurring rule", withoutDaylight, 2007, {}, {}},
        {"southern: the end from the next year's rule", southern, 2008, Record(2008, 9, 28, 2),
         Record(2009, 3, 29, 3)},
        {"southern: the last rule finds no end", southern, 2010, {}, {}},
        {"southern: after the rules", southern, 2011, Record(2011, 10, 2, 2),
         Record(2012, 4, 1, 3)},
        {"a year without daylight saving", noDaylightYear, 2012, {}, {}},
        {"a period that ends in the next year's rule after its month", longPeriod, 2020,
         Record(2020, 10, 4, 2), Record(2021, 11, 7, 2)},
    };
    for (const RangeCase& c : cases) {
        ExpectRange(c);
    }
}

TEST(GetDstRangeTest, ValueFormMatchesTheRecords) {
    long long xDst = 0, xStd = 0;
    ASSERT_EQ(Quarn::GetDstRange(2024, QuarnTest::UsEastern(), xDst, xStd), 1);
    EXPECT_EQ(xDst, Value(Record(2024, 3, 10, 2)));
    EXPECT_EQ(xStd, Value(Record(2024, 11, 3, 2)));
    // Any value but 0 would do: it shows that the outputs are not cleared when there is no range.
    long long untouched = 5;
    EXPECT_EQ(Quarn::GetDstRange(2024, MakeZone(0), untouched, untouched), 0);
    EXPECT_EQ(untouched, 5);
    EXPECT_FALSE(Quarn::FindDstRange(std::chrono::year{-2024}, QuarnTest::UsEastern()));
}

TEST(IsDstRangeTest, HalfOpenRange) {
    const Quarn::TimeZone us = QuarnTest::UsEastern();
    struct Case {
        Quarn::SysTime st;
        int inDst;
    };
    // The clock hour from 01:00 on 3 November occurs twice; without more to tell them apart it
    // counts as daylight time, being before the end at 02:00. 30 February is no date and gets 0.
    for (const Case& c :
         {Case{Record(2024, 3, 10, 1, 59, 59, 999), 0}, Case{Record(2024, 3, 10, 2), 1},
          Case{Record(2024, 11, 3, 1, 59, 59, 999), 1}, Case{Record(2024, 11, 3, 2), 0},
          Case{Record(2024, 7, 1), 1}, Case{Record(2024, 1, 1), 0}, Case{Record(2024, 2, 30), 0}}) {
        EXPECT_EQ(Quarn::IsDstRange(c.st, us), c.inDst) << c.st;
        long long t = 0;
        // The impossible date has no time value, so only the record form is asked about it.
        if (Quarn::SysTimeToTime(c.st, t)) {
            EXPECT_EQ(Quarn::IsDstRange(t, us), c.inDst) << c.st;
            EXPECT_EQ(Quarn::IsDst(Quarn::ToLocalTimePoint(t), us), c.inDst == 1) << c.st;
        }
    }
    EXPECT_EQ(Quarn::IsDstRange(-1LL, us), 0);
}

TEST(IsDstRangeTest, SouthernRangeFromThePreviousYearKeepsItsOwnYearsRange) {
    const Quarn::TimeZone tz = Southern();
    Quarn::SysTime stDst, stStd;
    // January falls in the range that began in October 2023, yet the outputs hold the range
    // starting in 2024. A result of 1 therefore does not mean that the time lies between them.
    EXPECT_EQ(Quarn::IsDstRange(Record(2024, 1, 15, 12), tz, stDst, stStd), 1);
    EXPECT_EQ(stDst.nYear, 2024);
    EXPECT_EQ(stDst.nMonth, 10);
    EXPECT_EQ(stStd.nYear, 2025);
    EXPECT_EQ(Quarn::IsDstRange(Record(2024, 4, 7, 3), tz), 0);
    EXPECT_EQ(Quarn::IsDstRange(Record(2024, 4, 7, 2, 59), tz), 1);
    EXPECT_EQ(Quarn::IsDstRange(Record(2024, 12, 31, 23), tz), 1);
    EXPECT_EQ(Quarn::IsDstRange(Record(2024, 6, 1), tz), 0);
}

TEST(DstDayTest, StartAndEndDays) {
    const Quarn::TimeZone us = QuarnTest::UsEastern();
    const Quarn::TimeZone south = Southern();
    struct Case {
        // A reference may bind to the temporary `MakeZone(0)` because brace initialization of an
        // aggregate extends its life to that of `cases`; a constructor in `Case` would leave it
        // dangling.
        const Quarn::TimeZone& tz;
        Quarn::SysTime st;
        int start, end;
    };
    const Case cases[] = {
        {us, Record(2024, 3, 10, 23), 1, 0}, {us, Record(2024, 11, 3), 0, 1},
        {us, Record(2024, 3, 9), 0, 0},      {south, Record(2024, 10, 6), 1, 0},
        {south, Record(2024, 4, 7), 0, 1},  // the end of the range that began in 2023
        {south, Record(2025, 4, 6), 0, 1},   {MakeZone(0), Record(2024, 3, 10), 0, 0},
    };
    for (const Case& c : cases) {
        // The whole calendar day counts, whatever the hour: 23:00 on 10 March is long after the
        // change at 02:00, and 00:00 on 3 November is before it.
        EXPECT_EQ(Quarn::IsDstStartDay(c.st, c.tz), c.start) << c.st;
        EXPECT_EQ(Quarn::IsDstEndDay(c.st, c.tz), c.end) << c.st;
        const long long t = Value(c.st);
        EXPECT_EQ(Quarn::IsDstStartDay(t, c.tz), c.start) << c.st;
        EXPECT_EQ(Quarn::IsDstEndDay(t, c.tz), c.end) << c.st;
    }
}

}  // namespace
