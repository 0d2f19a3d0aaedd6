// Tests of the time values, the clock and the timers.

#include "quarn/time.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "time_fixtures.h"

namespace {

using Quarn::SysTime;
using QuarnTest::Record;

// Checks the conversions between millisecond counts since 1601-01-01 and calendar records, then
// the clock and timer functions, and last the std::chrono forms against the same values. Tests on
// ClockSourceTest script a FakeClock, call Install and compare results with exact numbers, and
// TearDown puts the system's source back so that no later test reads the script. The
// SystemClockTest cases run against the real clocks, so they check bounds and refusals instead of
// exact times. Several tables reuse the same few instants: the first value, 1970, one millisecond
// before it, a moment in 2024 and the last value.
constexpr long long kEpoch1970 = 11644473600000;
// Last value that converts. One millisecond more would be the start of year 30828, which both
// conversion directions refuse.
constexpr long long kLastTime = 922314988799999;  // 30827-12-31 23:59:59.999

// Converts each value to a record and back. The weekday has its own column because Record leaves
// it 0. Sunday counts as 0: 1601-01-01 is a Monday (1), and 1970-01-01 comes 134774 days later, 3
// more than a multiple of 7, which gives Thursday (4).
TEST(TimeConversionTest, ValuesToRecords) {
    struct Case {
        long long value;
        SysTime expected;
        int dayOfWeek;
    };
    const Case cases[] = {
        {0, Record(1601, 1, 1), 1},
        {kEpoch1970, Record(1970, 1, 1), 4},
        {kEpoch1970 - 1, Record(1969, 12, 31, 23, 59, 59, 999), 3},
        {13356947289045, Record(2024, 4, 7, 7, 8, 9, 45), 0},
        {kLastTime, Record(30827, 12, 31, 23, 59, 59, 999), 5},
    };
    for (const Case& c : cases) {
        // Starts from a date and an nDst that no row expects, so a field the conversion forgot to
        // write shows up below.
        SysTime st = Record(1, 2, 3);
        st.nDst = 7;
        ASSERT_EQ(Quarn::TimeToSysTime(c.value, st), 1) << c.value;
        SysTime want = c.expected;
        want.nDayOfWeek = static_cast<std::int16_t>(c.dayOfWeek);
        want.nDst = -1;
        EXPECT_EQ(st.nYear, want.nYear) << c.value << ": " << st;
        EXPECT_EQ(st.nMonth, want.nMonth) << st;
        EXPECT_EQ(st.nDay, want.nDay) << st;
        EXPECT_EQ(st.nHour, want.nHour) << st;
        EXPECT_EQ(st.nMinute, want.nMinute) << st;
        EXPECT_EQ(st.nSecond, want.nSecond) << st;
        EXPECT_EQ(st.nMilliseconds, want.nMilliseconds) << st;
        EXPECT_EQ(st.nDayOfWeek, want.nDayOfWeek) << st;
        EXPECT_EQ(st.nDst, -1);

        // No row has the value -5, so even the row for 0 fails if nothing is written. The record
        // passed back still has weekday 0 and nDst 0, not the converted ones.
        long long back = -5;
        EXPECT_EQ(Quarn::SysTimeToTime(c.expected, back), 1) << c.value;
        EXPECT_EQ(back, c.value);
    }
}

// Covers both sides of the valid range. 922337203685477 is INT64_MAX / 10000, the largest
// millisecond count that still fits 64 bits in 100-ns units, yet it lies past the last date and
// must fail too. The INT64 extremes would overflow if an offset were applied before the range
// check.
TEST(TimeConversionTest, OutOfRangeValuesFailWithoutWriting) {
    for (long long value : {-1LL, -86400000LL, kLastTime + 1, 922337203685477LL,
                            static_cast<long long>(INT64_MIN), static_cast<long long>(INT64_MAX)}) {
        // Weekday and nDst get values a successful conversion of a nearby date would replace, so a
        // partial write on failure is noticed.
        SysTime st = Record(2000, 5, 6, 7, 8, 9, 10);
        st.nDayOfWeek = 3;
        st.nDst = 1;
        EXPECT_EQ(Quarn::TimeToSysTime(value, st), 0) << value;
        EXPECT_EQ(st.nYear, 2000);
        EXPECT_EQ(st.nMilliseconds, 10);
        EXPECT_EQ(st.nDayOfWeek, 3);
        EXPECT_EQ(st.nDst, 1);
    }
}

TEST(TimeConversionTest, WeekdayAndDstPlayNoPartInRecordToValue) {
    SysTime st = Record(1970, 1, 1);
    st.nDayOfWeek = 6;
    st.nDst = 1;
    long long t = 0;
    ASSERT_EQ(Quarn::SysTimeToTime(st, t), 1);
    EXPECT_EQ(t, kEpoch1970);
    // -20 is no weekday at all, and the record still converts: unlike the date and time fields,
    // these two are not range-checked.
    st.nDayOfWeek = -20;
    st.nDst = 2;
    ASSERT_EQ(Quarn::SysTimeToTime(st, t), 1);
    EXPECT_EQ(t, kEpoch1970);
}

// Most rows step just outside one field's range while the others stay valid, so each check is
// tested alone. The first row is one millisecond before value 0, and 2023-02-29 and 2024-04-31
// need the real length of the month, not a fixed limit of 31.
TEST(TimeConversionTest, RecordsWithFieldsOutOfRangeFailWithoutWriting) {
    const SysTime bad[] = {
        Record(1600, 12, 31, 23, 59, 59, 999),
        Record(30828, 1, 1),
        Record(-2024, 1, 1),
        Record(2024, 0, 1),
        Record(2024, 13, 1),
        Record(2024, 1, 0),
        Record(2023, 2, 29),
        Record(2024, 4, 31),
        Record(2024, 1, 1, 24),
        Record(2024, 1, 1, -1),
        Record(2024, 1, 1, 0, 60),
        Record(2024, 1, 1, 0, -1),
        Record(2024, 1, 1, 0, 0, 60),
        Record(2024, 1, 1, 0, 0, -1),
        Record(2024, 1, 1, 0, 0, 0, 1000),
        Record(2024, 1, 1, 0, 0, 0, -1),
    };
    for (const SysTime& st : bad) {
        long long t = 42;
        EXPECT_EQ(Quarn::SysTimeToTime(st, t), 0) << st;
        EXPECT_EQ(t, 42);
    }
    // Accepted neighbours of the refused rows: 29 February in a leap year at the last millisecond
    // of the day, and the first instant, which is value 0.
    long long t = 0;
    EXPECT_EQ(Quarn::SysTimeToTime(Record(2024, 2, 29, 23, 59, 59, 999), t), 1);
    EXPECT_EQ(Quarn::SysTimeToTime(Record(1601, 1, 1), t), 1);
    EXPECT_EQ(t, 0);
}

// A clock source with given readings: the system clock stands at `xSystemClock` (100-ns units),
// the counter answers `counter` in turn (then its last value again), and setting the clock only
// records the record it was given.
class FakeClock : public Quarn::ClockSource {
public:
    long long xSystemClock = 0;
    // Counts per second. At 1000 one count is one millisecond, so counter differences in the tests
    // read directly as milliseconds. Zero stands for a machine without a counter.
    long long nFrequency = 1000;
    std::vector<long long> counter;
    // Counts every ReadCounter call, including those past the end of the script, so tests can
    // check how often the counter is asked.
    std::size_t nCounterReads = 0;
    std::vector<SysTime> setCalls;
    // Handed back unchanged by SetSystemClock; a test sets it to 0 to play a refusal.
    int nSetResult = 1;

    long long ReadSystemClock() override { return xSystemClock; }
    int SetSystemClock(const SysTime& st) override {
        setCalls.push_back(st);
        return nSetResult;
    }
    long long QueryCounterFrequency() override { return nFrequency; }
    long long ReadCounter() override {
        const std::size_t i = nCounterReads++;
        // An empty script reads as a constant 0, which also keeps back() from being called on an
        // empty vector.
        if (counter.empty()) {
            return 0;
        }
        return i < counter.size() ? counter[i] : counter.back();
    }
};

// Installs a fake clock for one test and puts the system's back afterwards.
class ClockSourceTest : public ::testing::Test {
protected:
    // Passes a pointer to the fixture's own fake, so changes a test makes to the fake after this
    // call are still seen by the library.
    void Install() { Quarn::SetClockSource(&fake); }
    // Runs before the fixture and its fake are destroyed, so the library is not left with a
    // pointer to a dead object.
    void TearDown() override { Quarn::SetClockSource(nullptr); }

    FakeClock fake;
};

constexpr long long kReadingR = 13356947289045;  // a time value; the clock reads it times 10000

// The first call uses up 1000 and 1000 and adds nothing. The second reads 1005 but still answers
// the plain reading, and the third reads 1010 and adds the 5 counted by the call before it. That
// makes 2 + 1 + 1 = 4 counter reads.
TEST_F(ClockSourceTest, SmoothsReadingsWithinOneTickOneCallBehind) {
    fake.xSystemClock = kReadingR * 10000 + 9999;  // the sub-millisecond part is cut off
    fake.counter = {1000, 1000, 1005, 1010};       // first call reads twice, the others once
    Install();
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR);
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR);
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR + 5);
    EXPECT_EQ(fake.nCounterReads, 4u);
}

// The second call reads 1007, a correction of 7 that would be due on the third. The clock has
// moved by then, so the third call drops it and starts again from 1020. The fourth reads 1030 and
// adds nothing yet, and the fifth adds 1030 - 1020 = 10.
TEST_F(ClockSourceTest, NewReadingRestartsTheCorrection) {
    fake.xSystemClock = kReadingR * 10000;
    fake.counter = {1000, 1000, 1007, 1020, 1020, 1030};
    Install();
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR);
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR);
    fake.xSystemClock += 10000;  // the clock moves by one millisecond
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR + 1);
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR + 1);
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR + 1 + 10);
}

// Falling counts give negative differences. They must count as zero, or the returned time would
// drop below the clock's own reading.
TEST_F(ClockSourceTest, CounterGoingBackAddsNothing) {
    fake.xSystemClock = kReadingR * 10000;
    fake.counter = {1000, 990, 980};
    Install();
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR);
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR);
    EXPECT_EQ(Quarn::GetCurTime(), kReadingR);
}

// A frequency of 0 must be caught before any division by it.
TEST_F(ClockSourceTest, WithoutCounterTimersAreZeroAndTheClockIsRaw) {
    fake.xSystemClock = kReadingR * 10000;
    fake.nFrequency = 0;
    fake.counter = {1000, 2000, 3000};
    Install();
    EXPECT_EQ(Quarn::timer_ms(), 0);
    EXPECT_EQ(Quarn::timer_us(), 0);
    EXPECT_EQ(Quarn::timer_ns(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Quarn::GetCurTime(), kReadingR);
    }
    // The script holds rising counts, so using them would have changed the times; no read at all
    // proves the counter was left alone.
    EXPECT_EQ(fake.nCounterReads, 0u);
}

TEST_F(ClockSourceTest, CurrentTimeAsRecord) {
    // The counter script stays empty and reads 0 each time, so no correction is added and both
    // forms give the plain reading.
    fake.xSystemClock = kReadingR * 10000;
    Install();
    SysTime st;
    ASSERT_EQ(Quarn::GetCurTime(st), 1);
    EXPECT_EQ(st.nYear, 2024);
    EXPECT_EQ(st.nMonth, 4);
    EXPECT_EQ(st.nDay, 7);
    EXPECT_EQ(st.nDayOfWeek, 0);
    EXPECT_EQ(st.nHour, 7);
    EXPECT_EQ(st.nMilliseconds, 45);
    EXPECT_EQ(st.nDst, -1);
    long long t = 0;
    EXPECT_EQ(Quarn::GetCurTime(t), 1);
    EXPECT_EQ(t, kReadingR);
}

TEST_F(ClockSourceTest, CurrentTimeRecordFailsPastTheLastDate) {
    // One millisecond past the last date, in 100-ns units. The product, 9223149888000000000, still
    // fits in 64 bits.
    fake.xSystemClock = (kLastTime + 1) * 10000;
    Install();
    SysTime st = Record(2000, 1, 2);
    EXPECT_EQ(Quarn::GetCurTime(st), 0);
    EXPECT_EQ(st.nYear, 2000);
    EXPECT_EQ(st.nDay, 2);
}

// The largest product here is 9 * 10^18 * 10^9 = 9 * 10^27, far inside 128 bits. __extension__
// keeps pedantic builds from warning about the non-standard type.
__extension__ typedef __int128 Wide;  // exact reference products

// Scaling can be split into whole seconds and a rest: counter / frequency * m + counter %
// frequency * m / frequency. For frequency 3, counter 10 and m 1000 that is 3 * 1000 + 1 * 1000 /
// 3 = 3333. Dropping the rest would give 3000.
TEST_F(ClockSourceTest, TimersSplitTheScaling) {
    struct Case {
        long long frequency, counter;
    };
    // Counters whose product with 10^9 overflows 64 bits while the result does not.
    const Case cases[] = {{1000000000, 9000000000000000000},
                          {10000000, 90000000000012345},
                          {3, 10},
                          {3579545, 3579545LL * 86400 * 365 + 1234567}};
    for (const Case& c : cases) {
        fake.nFrequency = c.frequency;
        // A one-entry script repeats its value, so the three timers scale the same count.
        fake.counter = {c.counter};
        fake.nCounterReads = 0;
        Install();
        for (long long m : {1000LL, 1000000LL, 1000000000LL}) {
            const long long expected = static_cast<long long>(static_cast<Wide>(c.counter) * m /
                                                              static_cast<Wide>(c.frequency));
            const long long got = m == 1000      ? Quarn::timer_ms()
                                  : m == 1000000 ? Quarn::timer_us()
                                                 : Quarn::timer_ns();
            EXPECT_EQ(got, expected) << "frequency " << c.frequency << " multiplier " << m;
        }
    }
}

// The record that reaches the clock is compared field by field: date and time pass through, while
// the caller's weekday 4 becomes 0 and nDst 1 becomes -1.
TEST_F(ClockSourceTest, SetCurTimeComputesTheWeekdayAndDropsDst) {
    Install();
    SysTime st = Record(2024, 3, 10, 1, 2, 3, 4);
    st.nDayOfWeek = 4;  // wrong: 2024-03-10 is a Sunday
    st.nDst = 1;
    ASSERT_EQ(Quarn::SetCurTime(st), 1);
    ASSERT_EQ(fake.setCalls.size(), 1u);
    const SysTime& set = fake.setCalls[0];
    EXPECT_EQ(set.nYear, 2024);
    EXPECT_EQ(set.nMonth, 3);
    EXPECT_EQ(set.nDay, 10);
    EXPECT_EQ(set.nDayOfWeek, 0);
    EXPECT_EQ(set.nHour, 1);
    EXPECT_EQ(set.nMinute, 2);
    EXPECT_EQ(set.nSecond, 3);
    EXPECT_EQ(set.nMilliseconds, 4);
    EXPECT_EQ(set.nDst, -1);

    // The source's answer must come back to the caller, even though the record itself is valid.
    fake.nSetResult = 0;  // the system refuses
    EXPECT_EQ(Quarn::SetCurTime(st), 0);
}

TEST_F(ClockSourceTest, SetCurTimeFromValue) {
    Install();
    ASSERT_EQ(Quarn::SetCurTime(kReadingR), 1);
    ASSERT_EQ(fake.setCalls.size(), 1u);
    EXPECT_EQ(fake.setCalls[0].nYear, 2024);
    EXPECT_EQ(fake.setCalls[0].nDay, 7);
    EXPECT_EQ(fake.setCalls[0].nMilliseconds, 45);
    EXPECT_EQ(fake.setCalls[0].nDayOfWeek, 0);

    // A value that does not convert never reaches the clock.
    EXPECT_EQ(Quarn::SetCurTime(-1LL), 0);
    EXPECT_EQ(Quarn::SetCurTime(kLastTime + 1), 0);
    // Still the one call from above, so neither refused value was passed on.
    EXPECT_EQ(fake.setCalls.size(), 1u);
}

// True when this process may set the system clock (CAP_SYS_TIME, bit 25, in its effective set).
bool MaySetClock() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            // The text after "CapEff:" is a hexadecimal mask, and stoull skips the white space
            // before it. Bit 25 alone is 0x2000000, which shifted right by 25 leaves 1.
            return (std::stoull(line.substr(7), nullptr, 16) >> 25) & 1;
        }
    }
    return true;  // unknown: assume it may, so that nothing tries to set it
}

TEST(SystemClockTest, SetCurTimeRejectsBadRecordsAndUnprivilegedCalls) {
    // Out-of-range records are refused before the system is asked.
    EXPECT_EQ(Quarn::SetCurTime(Record(2024, 13, 1)), 0);
    EXPECT_EQ(Quarn::SetCurTime(Record(2024, 2, 30)), 0);
    EXPECT_EQ(Quarn::SetCurTime(Record(1600, 12, 31)), 0);
    // With the privilege the call below would really set the machine's clock, so the test stops
    // here.
    if (MaySetClock()) {
        GTEST_SKIP() << "this process may set the clock; the refusal is not tested";
    }
    EXPECT_EQ(Quarn::SetCurTime(Quarn::GetCurTime()), 0);
}

// The current time from the operating system in the library's units. The offset is the 11644473600
// seconds from 1601 to 1970, added before the change to milliseconds; the sub-millisecond part is
// cut off.
long long RealtimeMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (ts.tv_sec + 11644473600LL) * 1000 + ts.tv_nsec / 1000000;
}

// Brackets the library's reading between two direct ones. Only the upper bound gets slack, because
// smoothing can add to a reading but not take from it.
TEST(SystemClockTest, ReadsTheRealTimeClock) {
    const long long before = RealtimeMs();
    const long long now = Quarn::GetCurTime();
    const long long after = RealtimeMs();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after + 1000);  // the smoothing adds at most the time spent within one tick
    SysTime st;
    ASSERT_EQ(Quarn::GetCurTime(st), 1);
    EXPECT_GE(st.nYear, 2024);
    EXPECT_EQ(st.nDst, -1);
}

// The coarser timers are read around the finer ones, so ms1 <= us1 <= ns <= us2 <= ms2 in time.
// Dividing ns down to the coarser unit rounds the same way as the timers do, so the comparisons
// hold without slack.
TEST(SystemClockTest, TimersFollowTheMonotonicClock) {
    const long long ms1 = Quarn::timer_ms();
    const long long us1 = Quarn::timer_us();
    const long long ns = Quarn::timer_ns();
    const long long us2 = Quarn::timer_us();
    const long long ms2 = Quarn::timer_ms();
    EXPECT_GT(ns, 0);
    EXPECT_LE(ms1, ns / 1000000);
    EXPECT_LE(ns / 1000000, ms2);
    EXPECT_LE(us1, ns / 1000);
    EXPECT_LE(ns / 1000, us2);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Read last, directly from the system, so it must not lie behind the library's latest timer
    // value.
    EXPECT_LE(ms2, ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Four threads make 20000 calls each while the smoothing state changes under them. A torn or
// mixed-up state would show as a time before the start or more than a second ahead.
TEST(SystemClockTest, ConcurrentReadersSeeSaneValues) {
    const long long start = RealtimeMs();
    std::vector<std::thread> threads;
    // One slot per thread, sized before any thread starts, so the threads write to separate ints
    // and need no lock. The main thread reads the slots only after the joins.
    std::vector<int> bad(4, 0);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&bad, i, start] {
            for (int n = 0; n < 20000; ++n) {
                const long long t = Quarn::GetCurTime();
                if (t < start || t > RealtimeMs() + 1000) {
                    ++bad[i];
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bad[i], 0) << "thread " << i;
    }
}

// ---- std::chrono forms beside the time values and records ----

using namespace std::chrono_literals;
using std::chrono::sys_days;

// A time value and the same instant built with std::chrono's calendar.
struct ChronoCase {
    long long value;
    Quarn::TimePoint point;
};

const ChronoCase kChronoCases[] = {
    {0, sys_days{1601y / 1 / 1}},
    {kEpoch1970, Quarn::TimePoint{}},
    {kEpoch1970 - 1, Quarn::TimePoint{-1ms}},
    {13356947289045, sys_days{2024y / 4 / 7} + 7h + 8min + 9s + 45ms},
    {kLastTime, sys_days{std::chrono::year{30827} / 12 / 31} + 23h + 59min + 59s + 999ms},
};

// The static_asserts prove that the conversions work in constant expressions. The local form keeps
// the same count since the epoch as the system form, so no time zone shift is applied.
TEST(ChronoTimeTest, TimeValuesAndTimePointsConvertBothWays) {
    static_assert(Quarn::ToTimePoint(kEpoch1970) == Quarn::TimePoint{});
    static_assert(Quarn::ToTimeValue(Quarn::ToLocalTimePoint(5)) == 5);
    for (const ChronoCase& c : kChronoCases) {
        EXPECT_EQ(Quarn::ToTimePoint(c.value), c.point) << c.value;
        EXPECT_EQ(Quarn::ToTimeValue(c.point), c.value) << c.value;
        const Quarn::LocalTimePoint wall = Quarn::ToLocalTimePoint(c.value);
        EXPECT_EQ(wall.time_since_epoch(), c.point.time_since_epoch()) << c.value;
        EXPECT_EQ(Quarn::ToTimeValue(wall), c.value) << c.value;
    }
}

TEST(ChronoTimeTest, FinerTimePointsRoundDownToTheMillisecond) {
    using std::chrono::local_time;
    using std::chrono::microseconds;
    using std::chrono::nanoseconds;
    using std::chrono::sys_time;
    // Nanosecond points with the millisecond each one lies in. For example, -999'999 ns lies
    // between -1 ms and 0 and belongs to -1, while -1'000'001 ns already belongs to -2.
    struct Case {
        sys_time<nanoseconds> point;
        long long value;
    };
    // Before 1970 the count since 1970 is negative: rounding it toward zero would give the
    // next millisecond, not the one the instant lies in.
    const Case cases[] = {
        {sys_time<nanoseconds>{-1ns}, kEpoch1970 - 1},
        {sys_time<nanoseconds>{-999'999ns}, kEpoch1970 - 1},
        {sys_time<nanoseconds>{-1'000'001ns}, kEpoch1970 - 2},
        {sys_time<nanoseconds>{999'999ns}, kEpoch1970},
        // A nanosecond reading of 2024, whose count since 1601 would not fit in nanoseconds.
        {sys_days{2024y / 4 / 7} + 7h + 8min + 9s + 45'999'999ns, 13356947289045},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quarn::ToTimeValue(c.point), c.value) << c.point.time_since_epoch().count();
        const local_time<nanoseconds> wall{c.point.time_since_epoch()};
        EXPECT_EQ(Quarn::ToTimeValue(wall), c.value) << c.point.time_since_epoch().count();
    }
    // The overload must also take other resolutions: microseconds are rounded down, and whole days
    // convert exactly, one day being 86400000 ms.
    EXPECT_EQ(Quarn::ToTimeValue(sys_time<microseconds>{-1us}), kEpoch1970 - 1);
    EXPECT_EQ(Quarn::ToTimeValue(sys_days{1970y / 1 / 2}), kEpoch1970 + 86400000);
}

// Compares the forms returning Expected with the older int forms on the same input, valid and not.
// Where the int form answers 0, the Expected must hold the error EINVAL.
TEST(ChronoTimeTest, RecordFormsAnswerAsTheirTwins) {
    const long long values[] = {0,         kEpoch1970, kEpoch1970 - 1, 13356947289045,
                                kLastTime, -1,         kLastTime + 1};
    for (long long value : values) {
        SysTime twin;
        const int ok = Quarn::TimeToSysTime(value, twin);
        const Quarn::Expected<SysTime> st = Quarn::ToSysTime(value);
        ASSERT_EQ(st.has_value(), ok == 1) << value;
        if (!ok) {
            EXPECT_EQ(st.error().code, EINVAL);
            continue;
        }
        // Compares the whole records byte for byte, so weekday and nDst must agree as well.
        EXPECT_EQ(std::memcmp(&*st, &twin, sizeof twin), 0) << value << ": " << *st;
        // The record names the same day as std::chrono's calendar.
        const std::chrono::year_month_day ymd{
            std::chrono::floor<std::chrono::days>(Quarn::ToTimePoint(value))};
        EXPECT_EQ(static_cast<int>(ymd.year()), st->nYear) << value;
        EXPECT_EQ(static_cast<unsigned>(ymd.month()), static_cast<unsigned>(st->nMonth));
        EXPECT_EQ(static_cast<unsigned>(ymd.day()), static_cast<unsigned>(st->nDay));
    }
    const SysTime records[] = {Record(1601, 1, 1),   Record(2024, 2, 29, 23, 59, 59, 999),
                               Record(2023, 2, 29),  Record(2024, 1, 1, 24),
                               Record(1600, 12, 31), Record(2024, 1, 1, 0, 0, 0, 1000)};
    // Two valid records and four with one bad part: a missing leap day, hour 24, a year before
    // 1601 and 1000 milliseconds.
    for (const SysTime& record : records) {
        long long twin = 0;
        const int ok = Quarn::SysTimeToTime(record, twin);
        const Quarn::Expected<long long> t = Quarn::ToTimeValue(record);
        ASSERT_EQ(t.has_value(), ok == 1) << record;
        if (ok) {
            EXPECT_EQ(*t, twin) << record;
        } else {
            EXPECT_EQ(t.error().code, EINVAL) << record;
        }
    }
}

// The extra 9999 units are less than a millisecond and must vanish here too. At the fake's 1000
// counts per second, the count 1234 is 1234 ms.
TEST_F(ClockSourceTest, ChronoClockFormsReadTheClockSource) {
    fake.xSystemClock = kReadingR * 10000 + 9999;
    fake.counter = {1234};
    Install();
    EXPECT_EQ(Quarn::GetCurTimePoint(), Quarn::ToTimePoint(kReadingR));
    EXPECT_EQ(Quarn::TimerClock::now().time_since_epoch(), 1234ms);
    static_assert(Quarn::TimerClock::is_steady);
}

}  // namespace
