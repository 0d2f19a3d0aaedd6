// Tests of the calendar arithmetic.

#include "quarn/calendar.h"

#include <gtest/gtest.h>

#include <chrono>

#include "quarn/time.h"

namespace {

using namespace std::chrono;

// A plain aggregate that checks nothing, because the tests also need dates such as month 13 or day
// 0. The fields are unsigned so that they can be passed by reference to the day steps.
struct Date {
    unsigned year;
    unsigned month;
    unsigned day;
};

bool operator==(const Date& a, const Date& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Lets gtest print a readable date when a comparison fails. It stands in the namespace of Date so
// that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Date& d) {
    return os << d.year << '-' << d.month << '-' << d.day;
}

TEST(CalendarTest, LeapYearsAndLengths) {
    // 1900 is divisible by 100 but not by 400, so it is no leap year, while 2000 is. Year 0
    // follows the same rule and counts as one.
    EXPECT_EQ(Quarn::IsLeapYear(1900), 0);
    EXPECT_EQ(Quarn::IsLeapYear(2000), 1);
    EXPECT_EQ(Quarn::IsLeapYear(2024), 1);
    EXPECT_EQ(Quarn::IsLeapYear(2023), 0);
    EXPECT_EQ(Quarn::IsLeapYear(0), 1);
    EXPECT_EQ(Quarn::GetDays(1900u), 365u);
    EXPECT_EQ(Quarn::GetDays(2000u), 366u);
    EXPECT_EQ(Quarn::GetDays(2024, 2), 29u);
    EXPECT_EQ(Quarn::GetDays(2023, 2), 28u);
    // A month outside 1 to 12 has length 0, which callers can use as the sign of an invalid month.
    EXPECT_EQ(Quarn::GetDays(2023, 13), 0u);
    EXPECT_EQ(Quarn::GetDays(2023, 0), 0u);
}

TEST(CalendarTest, ValidityChecksOnlyTheMonthAndItsLength) {
    EXPECT_EQ(Quarn::IsValidDate(2023, 2, 29), 0);
    EXPECT_EQ(Quarn::IsValidDate(2024, 2, 29), 1);
    // Day 0 passes, because only the upper limit is compared. The day steps are stricter and
    // refuse it.
    EXPECT_EQ(Quarn::IsValidDate(2024, 2, 0), 1);
    EXPECT_EQ(Quarn::IsValidDate(2024, 0, 1), 0);
    EXPECT_EQ(Quarn::IsValidDate(2024, 13, 1), 0);
    EXPECT_EQ(Quarn::IsValidDate(0, 4, 30), 1);
    EXPECT_EQ(Quarn::IsValidDate(2024, 4, 31), 0);
}

// The count includes both ends: it is the difference of the two day numbers plus 1. Equal dates
// therefore give 1, and an end one day before the start gives 0.
TEST(CalendarTest, DayCountsRunThroughDayNumbers) {
    EXPECT_EQ(Quarn::GetDays(2024, 1, 1, 2024, 1, 1), 1u);
    EXPECT_EQ(Quarn::GetDays(2024, 1, 2, 2024, 1, 1), 0u);
    EXPECT_EQ(Quarn::GetDays(2023, 1, 1, 2024, 1, 1), 366u);
    // A first date without a day number counts as day 0: 1980-01-01 has day number 1.
    EXPECT_EQ(Quarn::GetDays(1979, 12, 31, 1980, 1, 1), 2u);
    // Month 13 has no day number and counts as 0, and 1980-01-03 is day 3, so the answer is 3 - 0
    // + 1 = 4.
    EXPECT_EQ(Quarn::GetDays(2024, 13, 1, 1980, 1, 3), 4u);
    // 30 February is not compared with the month's length: it counts as 1 March of a leap year.
    EXPECT_EQ(Quarn::GetDays(2024, 2, 30, 2024, 3, 1), 1u);
}

// Sunday is 0 and Saturday 6. Dates without a day number answer 1, which is also the value of a
// Monday, so the result alone does not tell an invalid date.
TEST(CalendarTest, WeekdaysAreCountedFrom1980) {
    EXPECT_EQ(Quarn::GetDayOfWeek(1980, 1, 1), 2u);
    EXPECT_EQ(Quarn::GetDayOfWeek(2024, 3, 10), 0u);
    EXPECT_EQ(Quarn::GetDayOfWeek(1979, 6, 15), 1u);  // no day number before 1980
    EXPECT_EQ(Quarn::GetDayOfWeek(2024, 0, 10), 1u);
    EXPECT_EQ(Quarn::GetDayOfWeek(2024, 3, 32), 1u);
}

TEST(CalendarTest, WeekRowsBeginOnSunday) {
    // March 2024 starts on a Friday.
    EXPECT_EQ(Quarn::GetWeekOfMonth(2024, 3, 1), 1u);
    EXPECT_EQ(Quarn::GetWeekOfMonth(2024, 3, 2), 1u);
    EXPECT_EQ(Quarn::GetWeekOfMonth(2024, 3, 3), 2u);
    // With the 1st on weekday 5, day d is in row (5 + d - 1) / 7 + 1. For the 31st that is 35 / 7
    // + 1 = 6.
    EXPECT_EQ(Quarn::GetWeekOfMonth(2024, 3, 31), 6u);
    // The short form needs no date, only the weekday of the 1st and the day: (5 + 3 - 1) / 7 + 1 =
    // 2. The two values are simply added, so swapping them gives the same row.
    EXPECT_EQ(Quarn::GetWeekOfMonth(5, 3), 2u);
    EXPECT_EQ(Quarn::GetWeekOfMonth(3, 5), 2u);
    // September 2024 starts on a Sunday: row 1 is a full week.
    EXPECT_EQ(Quarn::GetWeekOfMonth(2024, 9, 7), 1u);
    EXPECT_EQ(Quarn::GetWeekOfMonth(2024, 9, 8), 2u);
}

// The last week means the last seven days of the month, not its last Sunday row. In a month of 31
// days it starts on the 25th, since 24 + 7 is not greater than 31.
TEST(CalendarTest, LastWeekOfMonth) {
    EXPECT_EQ(Quarn::IsLastWeekOfMonth(2024, 3, 24), 0);
    EXPECT_EQ(Quarn::IsLastWeekOfMonth(2024, 3, 25), 1);
    EXPECT_EQ(Quarn::IsLastWeekOfMonth(2024, 2, 22), 0);
    EXPECT_EQ(Quarn::IsLastWeekOfMonth(2024, 2, 23), 1);
    EXPECT_EQ(Quarn::IsLastWeekOfMonth(2023, 2, 22), 1);
    // An invalid month has length 0, and day + 7 exceeds that for any day, so it has to be
    // rejected separately to answer 0.
    EXPECT_EQ(Quarn::IsLastWeekOfMonth(2024, 13, 31), 0);
    EXPECT_EQ(Quarn::IsLastWeekOfMonth(2024, 0, 31), 0);
}

TEST(CalendarTest, NthWeekdayOfMonth) {
    struct Case {
        unsigned year, month, dayOfWeek, n, day;
    };
    // A weekday that does not occur often enough gives 0, never a day of another month. In March
    // 2024 the 1st is a Friday, so the first Thursday comes six days later, on the 7th.
    const Case cases[] = {
        {2024, 3, 0, 2, 10},  // second Sunday
        {2024, 3, 0, 5, 31},  // fifth Sunday
        {2024, 4, 0, 5, 0},   // April 2024 has four Sundays: no fallback to the fourth
        {2024, 4, 0, 4, 28},        {2024, 3, 0, 0, 0},  // n = 0
        {2024, 3, 5, 1, 1},                              // the 1st itself (Friday)
        {2024, 3, 4, 1, 7},   // Thursday precedes the 1st's weekday: found in row 2
        {2024, 3, 7, 1, 0},   // no weekday 7
        {2024, 13, 0, 1, 0},  // invalid month
        {2024, 0, 0, 1, 0},         {2024, 3, 0, 1000000000, 0},
        {2024, 3, 0, 613566758, 0},  // (n - 1) * 7 wraps round to 3
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quarn::GetDayForDayOfWeek(c.year, c.month, c.dayOfWeek, c.n), c.day)
            << c.year << '-' << c.month << " weekday " << c.dayOfWeek << " n " << c.n;
    }
    EXPECT_EQ(Quarn::GetDayForWeekOfMonth(2024, 3, 1, 0), 0u);  // row 1 holds only Fri and Sat
    EXPECT_EQ(Quarn::GetDayForWeekOfMonth(2024, 3, 1, 6), 2u);
    // Row 6 starts 35 cells after the first Sunday cell, and five cells precede the 1st, so its
    // Sunday is 35 - 5 + 1 = 31. The Monday after it would be day 32 and gives 0.
    EXPECT_EQ(Quarn::GetDayForWeekOfMonth(2024, 3, 6, 0), 31u);
    EXPECT_EQ(Quarn::GetDayForWeekOfMonth(2024, 3, 6, 1), 0u);
    EXPECT_EQ(Quarn::GetDayForWeekOfMonth(2024, 4, 6, 0), 0u);  // April 2024 has five rows
    EXPECT_EQ(Quarn::GetDayForWeekOfMonth(2024, 0, 1, 1), 0u);
}

TEST(CalendarTest, YearAndMonthSteps) {
    unsigned year = 0;
    // Year 0 is the lower limit: the step is refused and the unsigned year is left at 0 instead of
    // wrapping.
    EXPECT_EQ(Quarn::GetPrevYear(year), 0);
    EXPECT_EQ(year, 0u);
    EXPECT_EQ(Quarn::GetNextYear(year), 1);
    EXPECT_EQ(year, 1u);
    EXPECT_EQ(Quarn::GetPrevYear(year), 1);
    EXPECT_EQ(year, 0u);

    struct Case {
        unsigned year, month;
        int ok;
        unsigned year2, month2;  // result of the step
    };
    // Going back from January of year 1 reaches year 0, but a month step that starts in year 0 is
    // refused, in both directions.
    const Case prev[] = {{2024, 1, 1, 2023, 12}, {2024, 7, 1, 2024, 6}, {1, 1, 1, 0, 12},
                         {0, 5, 0, 0, 5},        {2024, 0, 0, 2024, 0}, {2024, 13, 0, 2024, 13}};
    for (const Case& c : prev) {
        // The steps change their arguments in place, so they work on copies of the table's values.
        // After a refusal both must be unchanged.
        unsigned y = c.year, m = c.month;
        EXPECT_EQ(Quarn::GetPrevMonth(y, m), c.ok) << c.year << '-' << c.month;
        EXPECT_EQ(y, c.year2);
        EXPECT_EQ(m, c.month2);
    }
    const Case next[] = {{2023, 12, 1, 2024, 1},
                         {2024, 6, 1, 2024, 7},
                         {0, 5, 0, 0, 5},
                         {2024, 0, 0, 2024, 0},
                         {2024, 13, 0, 2024, 13}};
    for (const Case& c : next) {
        unsigned y = c.year, m = c.month;
        EXPECT_EQ(Quarn::GetNextMonth(y, m), c.ok) << c.year << '-' << c.month;
        EXPECT_EQ(y, c.year2);
        EXPECT_EQ(m, c.month2);
    }
}

TEST(CalendarTest, DaySteps) {
    struct Case {
        Date from;
        int ok;
        Date to;
    };
    // Year 0 can be entered and stepped through by days, and only its first day has no
    // predecessor. An invalid start date is refused and left as it was, not moved to the nearest
    // valid one.
    const Case prev[] = {
        {{2024, 3, 1}, 1, {2024, 2, 29}},  {{2023, 3, 1}, 1, {2023, 2, 28}},
        {{2024, 1, 1}, 1, {2023, 12, 31}}, {{2024, 5, 15}, 1, {2024, 5, 14}},
        {{1, 1, 1}, 1, {0, 12, 31}},       {{0, 1, 1}, 0, {0, 1, 1}},
        {{2024, 2, 0}, 0, {2024, 2, 0}},   {{2023, 2, 29}, 0, {2023, 2, 29}},
        {{2024, 13, 1}, 0, {2024, 13, 1}},
    };
    for (const Case& c : prev) {
        Date d = c.from;
        EXPECT_EQ(Quarn::GetPrevDay(d.year, d.month, d.day), c.ok) << c.from;
        EXPECT_EQ(d, c.to);
    }
    const Case next[] = {
        {{2023, 12, 31}, 1, {2024, 1, 1}}, {{2024, 2, 28}, 1, {2024, 2, 29}},
        {{2023, 2, 28}, 1, {2023, 3, 1}},  {{0, 2, 28}, 1, {0, 2, 29}},
        {{2024, 2, 0}, 0, {2024, 2, 0}},   {{2024, 4, 31}, 0, {2024, 4, 31}},
        {{2024, 13, 1}, 0, {2024, 13, 1}}, {{2024, 0, 1}, 0, {2024, 0, 1}},
    };
    for (const Case& c : next) {
        Date d = c.from;
        EXPECT_EQ(Quarn::GetNextDay(d.year, d.month, d.day), c.ok) << c.from;
        EXPECT_EQ(d, c.to);
    }
}

// Walks every day from 1601-01-01 to 9999-12-31 and compares the calendar functions and the
// zone-less conversions with the standard library's calendar.
TEST(CalendarTest, EveryDayFrom1601To9999AgreesWithChrono) {
    const sys_days first = 1601y / January / 1;
    const sys_days lastDay = 9999y / December / 31;
    // The day before 1980-01-01, so that subtracting it gives that date the day number 1.
    const sys_days dayNumberBase = 1979y / December / 31;
    // Advanced only by GetNextDay at the end of each round and compared at the start of the next,
    // so a single wrong step is noticed one day later.
    Date stepped{1601, 1, 1};
    for (sys_days sd = first; sd <= lastDay; sd += days{1}) {
        const year_month_day ymd{sd};
        const Date date{static_cast<unsigned>(static_cast<int>(ymd.year())),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
        const unsigned wd = weekday{sd}.c_encoding();
        const unsigned monthLength =
            static_cast<unsigned>(year_month_day_last{ymd.year() / ymd.month() / last}.day());
        // Days since 1601-01-01, the origin from which the millisecond values below are counted.
        const long long sinceOrigin = (sd - first).count();

        ASSERT_EQ(stepped, date);
        ASSERT_EQ(Quarn::IsLeapYear(date.year), ymd.year().is_leap() ? 1 : 0) << date;
        ASSERT_EQ(Quarn::GetDays(date.year, date.month), monthLength) << date;
        ASSERT_EQ(Quarn::IsValidDate(date.year, date.month, date.day), 1) << date;
        ASSERT_EQ(Quarn::IsLastWeekOfMonth(date.year, date.month, date.day),
                  date.day + 7 > monthLength ? 1 : 0)
            << date;
        // Weekday functions have day numbers to work with only from 1980 on. For earlier years
        // GetDayOfWeek must answer its fixed 1, and the week functions are left out.
        if (date.year >= 1980) {
            const unsigned firstWeekday =
                weekday{sys_days{ymd.year() / ymd.month() / 1}}.c_encoding();
            const unsigned row = (firstWeekday + date.day - 1) / 7 + 1;
            ASSERT_EQ(Quarn::GetDayOfWeek(date.year, date.month, date.day), wd) << date;
            ASSERT_EQ(Quarn::GetDays(1980, 1, 1, date.year, date.month, date.day),
                      static_cast<unsigned>((sd - dayNumberBase).count()))
                << date;
            ASSERT_EQ(Quarn::GetWeekOfMonth(date.year, date.month, date.day), row) << date;
            // Feeds the row and weekday back in to get the same day, so this lookup is checked as
            // the inverse of the two functions above.
            ASSERT_EQ(Quarn::GetDayForWeekOfMonth(date.year, date.month, row, wd), date.day)
                << date;
            // Days 1 to 7 hold the first occurrence of each weekday, 8 to 14 the second and so on:
            // for the 31st, 30 / 7 + 1 = 5.
            ASSERT_EQ(Quarn::GetDayForDayOfWeek(date.year, date.month, wd, (date.day - 1) / 7 + 1),
                      date.day)
                << date;
        } else {
            ASSERT_EQ(Quarn::GetDayOfWeek(date.year, date.month, date.day), 1u) << date;
        }

        // The conversions, at a time of day that moves through every field.
        const long long ms = (sinceOrigin * 7919) % 86400000;
        const long long value = sinceOrigin * 86400000 + ms;
        Quarn::SysTime st;
        ASSERT_EQ(Quarn::TimeToSysTime(value, st), 1) << date;
        ASSERT_EQ(st.nYear, static_cast<int>(date.year));
        ASSERT_EQ(st.nMonth, static_cast<int>(date.month));
        ASSERT_EQ(st.nDay, static_cast<int>(date.day));
        ASSERT_EQ(st.nDayOfWeek, static_cast<int>(wd)) << date;
        ASSERT_EQ(st.nHour, ms / 3600000) << date;
        ASSERT_EQ(st.nMinute, ms / 60000 % 60) << date;
        ASSERT_EQ(st.nSecond, ms / 1000 % 60) << date;
        ASSERT_EQ(st.nMilliseconds, ms % 1000) << date;
        ASSERT_EQ(st.nDst, -1);
        // Starts at a value that no day of the walk produces, so a conversion that answered 1
        // without storing a result would be caught.
        long long back = -1;
        ASSERT_EQ(Quarn::SysTimeToTime(st, back), 1) << date;
        ASSERT_EQ(back, value) << date;

        Date previous = date;
        if (sd > first) {
            ASSERT_EQ(Quarn::GetPrevDay(previous.year, previous.month, previous.day), 1);
            const year_month_day p{sd - days{1}};
            ASSERT_EQ(previous,
                      (Date{static_cast<unsigned>(static_cast<int>(p.year())),
                            static_cast<unsigned>(p.month()), static_cast<unsigned>(p.day())}));
        }
        // After the last day this steps to 10000-01-01, which must still succeed, though the date
        // itself is no longer compared.
        ASSERT_EQ(Quarn::GetNextDay(stepped.year, stepped.month, stepped.day), 1) << date;
    }
}

}  // namespace
