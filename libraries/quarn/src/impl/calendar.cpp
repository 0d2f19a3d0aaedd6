// Calendar arithmetic: leap years, month lengths, weekdays and day steps.

#include "quarn/calendar.h"

namespace Quarn {

namespace {

// Turns calendar dates into running day numbers and derives weekdays, week rows and inclusive
// ranges from them, while the step functions work directly on year, month and day. DayNumber feeds
// the range form of GetDays and GetDayOfWeek, and the week functions build on that weekday. Month
// lengths come from GetDays, whose 0 for an impossible month is the signal that callers test. The
// step functions change their reference arguments in place and return 1, or return 0 and leave
// them untouched.
constexpr unsigned kCommonYear[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr unsigned kLeapYear[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days in the months before each month, for common and leap years.
constexpr unsigned kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

constexpr unsigned kFirstDayNumberYear = 1980;

bool IsMonth(unsigned month) {
    return month >= 1 && month <= 12;
}

// Days from 0001-01-01 to January 1st of `year` (year >= 1).
unsigned long long DaysBeforeYear(unsigned year) {
    const unsigned long long y = year - 1ULL;
    return 365 * y + y / 4 - y / 100 + y / 400;
}

// Days from 1979-12-31 to the date, 0 when the date has none (see calendar.h).
unsigned long long DayNumber(unsigned year, unsigned month, unsigned day) {
    // A day up to 31 passes in every month, so 30 February 1980 gets 31 + 30 = 61, the same number
    // as 1 March.
    if (year < kFirstDayNumberYear || !IsMonth(month) || day < 1 || day > 31) {
        return 0;
    }
    return DaysBeforeYear(year) - DaysBeforeYear(kFirstDayNumberYear) +
           kDaysBeforeMonth[IsLeapYear(year)][month - 1] + day;
}

// Steps a valid month forward or back, crossing into the next or previous year.
void StepMonthForward(unsigned& year, unsigned& month) {
    if (month == 12) {
        ++year;
        month = 1;
    } else {
        ++month;
    }
}

void StepMonthBack(unsigned& year, unsigned& month) {
    if (month == 1) {
        --year;
        month = 12;
    } else {
        --month;
    }
}

}  // namespace

// The result must be exactly 0 or 1, because DayNumber uses it as a row index into
// kDaysBeforeMonth.
int IsLeapYear(unsigned year) {
    return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 1 : 0;
}

unsigned GetDays(unsigned year) {
    return IsLeapYear(year) ? 366 : 365;
}

unsigned GetDays(unsigned year, unsigned month) {
    if (!IsMonth(month)) {
        return 0;
    }
    return IsLeapYear(year) ? kLeapYear[month - 1] : kCommonYear[month - 1];
}

// Both ends count, so equal dates give 1; a first date later than the second gives 0.
unsigned GetDays(unsigned y1, unsigned m1, unsigned d1, unsigned y2, unsigned m2, unsigned d2) {
    const unsigned long long a = DayNumber(y1, m1, d1);
    const unsigned long long b = DayNumber(y2, m2, d2);
    return a <= b ? static_cast<unsigned>(b - a + 1) : 0;
}

int IsValidDate(unsigned year, unsigned month, unsigned day) {
    const unsigned len = GetDays(year, month);
    return (len != 0 && day <= len) ? 1 : 0;
}

unsigned GetDayOfWeek(unsigned year, unsigned month, unsigned day) {
    // Sunday is 0: 1 January 1980 has day number 1, and (1 + 1) % 7 = 2 is a Tuesday. A date
    // without a day number gives 1.
    return static_cast<unsigned>((DayNumber(year, month, day) + 1) % 7);
}

unsigned GetWeekOfMonth(unsigned year, unsigned month, unsigned day) {
    const unsigned w = GetDayOfWeek(year, month, 1);
    if (day <= 7 - w) {
        return 1;
    }
    // Week 2 starts on day 8 - w. With w = 2 that is day 6, and day 13 gives (13 - 6) / 7 + 2 = 3.
    return (day - (8 - w)) / 7 + 2;
}

unsigned GetWeekOfMonth(unsigned firstDayOfWeek, unsigned day) {
    return (firstDayOfWeek + day - 1) / 7 + 1;
}

int IsLastWeekOfMonth(unsigned year, unsigned month, unsigned day) {
    // Without this check the length 0 of an impossible month would make every day pass below.
    if (!IsMonth(month)) {
        return 0;
    }
    // Tests for the final seven days, not the last calendar row: in a 31-day month, days 25 to 31
    // qualify.
    return day + 7 > GetDays(year, month) ? 1 : 0;
}

unsigned GetDayForWeekOfMonth(unsigned year, unsigned month, unsigned week, unsigned dayOfWeek) {
    const unsigned len = GetDays(year, month);
    for (unsigned d = 1; d <= len; ++d) {
        if (GetWeekOfMonth(year, month, d) == week && GetDayOfWeek(year, month, d) == dayOfWeek) {
            return d;
        }
    }
    return 0;
}

unsigned GetDayForDayOfWeek(unsigned year, unsigned month, unsigned dayOfWeek, unsigned n) {
    const unsigned len = GetDays(year, month);
    if (len == 0) {
        return 0;
    }
    unsigned first = GetDayForWeekOfMonth(year, month, 1, dayOfWeek);
    // A month starting midweek lacks some weekdays in week 1, but week 2 is full. January 1980 has
    // its first Sunday on day 6, so n = 4 gives 3 * 7 + 6 = 27.
    if (first == 0) {
        first = GetDayForWeekOfMonth(year, month, 2, dayOfWeek);
    }
    if (first == 0) {
        return 0;
    }
    // n = 0 and an n past the last occurrence give 0; compared before multiplying, so that a
    // huge n cannot wrap round into the month.
    if (n == 0 || n - 1 > (len - first) / 7) {
        return 0;
    }
    return (n - 1) * 7 + first;
}

int GetPrevYear(unsigned& year) {
    if (year == 0) {
        return 0;
    }
    --year;
    return 1;
}

int GetNextYear(unsigned& year) {
    ++year;
    return 1;
}

int GetPrevMonth(unsigned& year, unsigned& month) {
    if (year == 0 || !IsMonth(month)) {
        return 0;
    }
    StepMonthBack(year, month);
    return 1;
}

int GetNextMonth(unsigned& year, unsigned& month) {
    if (year == 0 || !IsMonth(month)) {
        return 0;
    }
    StepMonthForward(year, month);
    return 1;
}

int GetPrevDay(unsigned& year, unsigned& month, unsigned& day) {
    if (year == 0 || day == 0 || day > GetDays(year, month)) {
        return 0;
    }
    if (day > 1) {
        --day;
        return 1;
    }
    // The month must change first, since the new day is that month's length: 1 March 1980 becomes
    // 29 February.
    StepMonthBack(year, month);
    day = GetDays(year, month);
    return 1;
}

int GetNextDay(unsigned& year, unsigned& month, unsigned& day) {
    const unsigned len = GetDays(year, month);
    // An impossible month has len 0, so it is refused here and StepMonthForward gets a valid one.
    if (day == 0 || day > len) {
        return 0;
    }
    if (day < len) {
        ++day;
        return 1;
    }
    day = 1;
    StepMonthForward(year, month);
    return 1;
}

}  // namespace Quarn
