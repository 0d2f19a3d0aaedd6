#include "quarn/time.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "time_fixtures.h"

namespace {

using Quarn::SysTime;
using QuarnTest::Record;

constexpr long long kEpoch1970 = 11644473600000;
constexpr long long kLastTime = 922314988799999;  // 30827-12-31 23:59:59.999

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

        long long back = -5;
        EXPECT_EQ(Quarn::SysTimeToTime(c.expected, back), 1) << c.value;
        EXPECT_EQ(back, c.value);
    }
}

TEST(TimeConversionTest, OutOfRangeValuesFailWithoutWriting) {
    for (long long value : {-1LL, -86400000LL, kLastTime + 1, 922337203685477LL,
                            static_cast<long long>(INT64_MIN), static_cast<long long>(INT64_MAX)}) {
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
    st.nDayOfWeek = -20;
    st.nDst = 2;
    ASSERT_EQ(Quarn::SysTimeToTime(st, t), 1);
    EXPECT_EQ(t, kEpoch1970);
}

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
    long long t = 0;
    EXPECT_EQ(Quarn::SysTimeToTime(Record(2024, 2, 29, 23, 59, 59, 999), t), 1);
    EXPECT_EQ(Quarn::SysTimeToTime(Record(1601, 1, 1), t), 1);
    EXPECT_EQ(t, 0);
}

}  // namespace
