#pragma once

// Calendar arithmetic: leap years, month lengths, weekdays and day steps.

#include "quarn/export.h"

// Gregorian calendar arithmetic on (year, month, day) triples. Years are full years (2024),
// months 1 = January .. 12, days 1 .. 31, weekdays 0 = Sunday .. 6 = Saturday. No function here
// uses the clock, a time zone or any state. Functions that take a date by reference change it
// only when they succeed (result 1); on failure (result 0) the arguments keep their values.
//
// Several functions count days through a "day number": the number of days from 1979-12-31, so
// that 1980-01-01 is 1. Dates before 1980, months outside 1 .. 12 and days outside 1 .. 31 have no
// day number (0); the day is not compared with the month's length, so 30 February counts as
// 1 or 2 March.

namespace Quarn {

/// 1 when `year` is divisible by 4 and either not by 100 or by 400 (so year 0 is a leap year).
QUARN_API int IsLeapYear(unsigned year);

/// The length of `year` in days: 366 in a leap year, else 365.
QUARN_API unsigned GetDays(unsigned year);

/// The length of the month in days; 0 for month 0 or a month above 12.
QUARN_API unsigned GetDays(unsigned year, unsigned month);

/// The number of days from the first date to the second, both included (1 for the same date), or
/// 0 when the first comes after the second. Counted through day numbers: a first date without one
/// counts as day 0, so the result is then the second date's day number + 1.
QUARN_API unsigned GetDays(unsigned y1, unsigned m1, unsigned d1, unsigned y2, unsigned m2,
                           unsigned d2);

/// 1 when the month is 1 .. 12 and `day` does not exceed its length. Day 0 and any year pass.
QUARN_API int IsValidDate(unsigned year, unsigned month, unsigned day);

/// The weekday (0 = Sunday) from the day number: 1980-01-01 is a Tuesday (2). A date without a day
/// number, which includes every date before 1980, yields 1 (Monday).
QUARN_API unsigned GetDayOfWeek(unsigned year, unsigned month, unsigned day);

/// The week row (1 .. 6) of the day in a month calendar whose rows begin on Sunday; row 1 runs
/// from the 1st to the first Saturday.
QUARN_API unsigned GetWeekOfMonth(unsigned year, unsigned month, unsigned day);

/// The week row of `day` computed from the weekday of the month's 1st:
/// (firstDayOfWeek + day - 1) / 7 + 1 in unsigned arithmetic.
QUARN_API unsigned GetWeekOfMonth(unsigned firstDayOfWeek, unsigned day);

/// 1 when no later day of the same weekday lies in the month (the day is one of the month's last
/// seven days); 0 for a month outside 1 .. 12.
QUARN_API int IsLastWeekOfMonth(unsigned year, unsigned month, unsigned day);

/// The first day of week row `week` that falls on `dayOfWeek`, or 0 when the month is invalid or
/// the row holds no such day (a weekday before the 1st's in row 1, a row the month lacks).
QUARN_API unsigned GetDayForWeekOfMonth(unsigned year, unsigned month, unsigned week,
                                        unsigned dayOfWeek);

/// The day of the `n`-th `dayOfWeek` of the month (n = 1 for the first), or 0 when the month is
/// invalid, `n` is 0 or the month has fewer than `n` such days (no fallback to the last one).
QUARN_API unsigned GetDayForDayOfWeek(unsigned year, unsigned month, unsigned dayOfWeek,
                                      unsigned n);

/// Steps `year` back by one; fails for year 0.
QUARN_API int GetPrevYear(unsigned& year);

/// Steps `year` forward by one; always succeeds.
QUARN_API int GetNextYear(unsigned& year);

/// Steps back one month (January to December of the year before); fails for year 0 or a month
/// outside 1 .. 12.
QUARN_API int GetPrevMonth(unsigned& year, unsigned& month);

/// Steps forward one month (December to January of the year after); fails for year 0 or a month
/// outside 1 .. 12.
QUARN_API int GetNextMonth(unsigned& year, unsigned& month);

/// Steps back one day; day 1 goes to the last day of the previous month (of the previous year for
/// January). Fails for year 0, a month outside 1 .. 12, day 0 or a day past the month's end.
QUARN_API int GetPrevDay(unsigned& year, unsigned& month, unsigned& day);

/// Steps forward one day; the last day of a month goes to the 1st of the next (of the next year
/// after December). Fails for a month outside 1 .. 12, day 0 or a day past the month's end. Year 0
/// is accepted (a leap year by the rule).
QUARN_API int GetNextDay(unsigned& year, unsigned& month, unsigned& day);

}  // namespace Quarn
