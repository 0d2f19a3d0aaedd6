// Time values and records, the smoothed clock and the timers over the clock source.

#include "quarn/time.h"

#include <atomic>

#include "quarn/calendar.h"
#include "quarn/lock.h"
#include "time_clock.h"

namespace Quarn {

namespace {

constexpr long long kMsPerDay = 86400000;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

// Day counts use eras of 400 years (146097 days) whose years begin on March 1st, so that the leap
// day is the last day of a year. Era 0 begins on 0000-03-01; 1601-01-01 is its day 584694.
constexpr long long kDaysPerEra = 146097;
constexpr long long kEraDayOf1601 = 584694;

// Days from 1601-01-01 to a valid date with a year of at least 1601.
constexpr long long DaysSince1601(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * kDaysPerEra + doe - kEraDayOf1601;
}

constexpr long long kLastTime = (DaysSince1601(kLastYear, 12, 31) + 1) * kMsPerDay - 1;

// Fills the date fields and the weekday of `st` from a day count since 1601-01-01 (>= 0).
void SetDate(long long days, SysTime& st) {
    const long long z = days + kEraDayOf1601;
    const long long era = z / kDaysPerEra;
    const long long doe = z - era * kDaysPerEra;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    st.nYear = static_cast<std::int16_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    st.nMonth = static_cast<std::int16_t>(month);
    st.nDay = static_cast<std::int16_t>(doy - (153 * mp + 2) / 5 + 1);
    st.nDayOfWeek = static_cast<std::int16_t>((days + 1) % 7);  // 1601-01-01 was a Monday.
}

bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

bool HasValidFields(const SysTime& st) {
    return InRange(st.nYear, kFirstYear, kLastYear) && InRange(st.nMonth, 1, 12) &&
           InRange(st.nDay, 1,
                   static_cast<int>(GetDays(static_cast<unsigned>(st.nYear),
                                            static_cast<unsigned>(st.nMonth)))) &&
           InRange(st.nHour, 0, 23) && InRange(st.nMinute, 0, 59) && InRange(st.nSecond, 0, 59) &&
           InRange(st.nMilliseconds, 0, 999);
}

// The source of the clock and the timers and its counter frequency (0 or less: no counter). Read
// without a lock; written only by SetClockSource.
struct TimerObject {
    std::atomic<ClockSource*> pSource;
    std::atomic<long long> nFrequency;
};

TimerObject& Timer() {
    static TimerObject s_timer{&Impl::SystemClockSource(),
                               Impl::SystemClockSource().QueryCounterFrequency()};
    return s_timer;
}

// The smoothing state of GetCurTime, guarded by its lock.
struct ClockState {
    Cs lock;
    long long xLastSystem = 0;   // the system-clock reading of the previous call
    long long nTickBase = 0;     // timer_ms when the current reading was first seen
    long long nPrevReading = 0;  // timer_ms at the end of the previous call; 0: none yet
};

ClockState& Clock() {
    // Never destroyed: other objects' destructors may read the clock at exit.
    static ClockState* const s_pClock = new ClockState;
    return *s_pClock;
}

// Both are created while the library loads, before any of its functions can run.
[[maybe_unused]] const bool s_bClockCreated = (Timer(), Clock(), true);

ClockSource& Source() {
    return *Timer().pSource.load(std::memory_order_acquire);
}

// The counter scaled to `multiplier` units per second, split so that the products stay small.
long long ReadTimer(long long multiplier) {
    TimerObject& timer = Timer();
    const long long f = timer.nFrequency.load(std::memory_order_relaxed);
    if (f <= 0) {
        return 0;
    }
    const long long c = timer.pSource.load(std::memory_order_acquire)->ReadCounter();
    return (c / f) * multiplier + ((c % f) * multiplier) / f;
}

}  // namespace

ClockSource::~ClockSource() = default;

void SetClockSource(ClockSource* source) {
    ClockSource* const p = source != nullptr ? source : &Impl::SystemClockSource();
    TimerObject& timer = Timer();
    timer.nFrequency.store(p->QueryCounterFrequency(), std::memory_order_relaxed);
    timer.pSource.store(p, std::memory_order_release);
    ClockState& clock = Clock();
    CsLocker lock(clock.lock);
    clock.xLastSystem = 0;
    clock.nTickBase = 0;
    clock.nPrevReading = 0;
}

long long timer_ms() {
    return ReadTimer(1000);
}

long long timer_us() {
    return ReadTimer(1000000);
}

long long timer_ns() {
    return ReadTimer(1000000000);
}

int GetCurTime(long long& t) {
    t = 0;
    long long now = Source().ReadSystemClock() / 10000;
    ClockState& clock = Clock();
    {
        CsLocker lock(clock.lock);
        if (now != clock.xLastSystem) {
            clock.nTickBase = timer_ms();
            clock.nPrevReading = 0;
        }
        clock.xLastSystem = now;
        if (clock.nPrevReading != 0) {
            const long long d = clock.nPrevReading - clock.nTickBase;
            if (d > 0) {
                now += d;
            }
        }
        clock.nPrevReading = timer_ms();
    }
    t = now;
    return 1;
}

int GetCurTime(SysTime& st) {
    long long t = 0;
    GetCurTime(t);
    return TimeToSysTime(t, st);
}

long long GetCurTime() {
    long long t = 0;
    GetCurTime(t);
    return t;
}

int SetCurTime(const SysTime& st) {
    SysTime record = st;
    record.nDayOfWeek = static_cast<std::int16_t>(GetDayOfWeek(static_cast<unsigned>(st.nYear),
                                                               static_cast<unsigned>(st.nMonth),
                                                               static_cast<unsigned>(st.nDay)));
    record.nDst = -1;
    return Source().SetSystemClock(record) != 0 ? 1 : 0;
}

int SetCurTime(const long long& t) {
    SysTime st;
    if (!TimeToSysTime(t, st)) {
        return 0;
    }
    return SetCurTime(st);
}

int TimeToSysTime(const long long& t, SysTime& st) {
    if (t < 0 || t > kLastTime) {
        return 0;
    }
    long long ms = t % kMsPerDay;
    SetDate(t / kMsPerDay, st);
    st.nMilliseconds = static_cast<std::int16_t>(ms % 1000);
    ms /= 1000;
    st.nSecond = static_cast<std::int16_t>(ms % 60);
    ms /= 60;
    st.nMinute = static_cast<std::int16_t>(ms % 60);
    st.nHour = static_cast<std::int16_t>(ms / 60);
    st.nDst = -1;
    return 1;
}

int SysTimeToTime(const SysTime& st, long long& t) {
    if (!HasValidFields(st)) {
        return 0;
    }
    const long long days = DaysSince1601(st.nYear, st.nMonth, st.nDay);
    t = days * kMsPerDay + ((st.nHour * 60LL + st.nMinute) * 60 + st.nSecond) * 1000 +
        st.nMilliseconds;
    return 1;
}

}  // namespace Quarn
