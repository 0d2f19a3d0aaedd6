// Tests of the local-time conversions.

#include "quarn/localtime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "timezone_fixture.h"
#include "timezone_peer.h"

namespace {

using QuarnTest::MakeZone;
using QuarnTest::Record;
using QuarnTest::RuleAt;

// Turns a record into its time value in milliseconds without applying a zone, so UTC and
// wall-clock records can be compared as plain numbers. It uses EXPECT because a function that
// returns a value cannot use ASSERT; a record that does not convert is reported, and the function
// still returns.
long long Value(const Quarn::SysTime& st) {
    long long t = 0;
    EXPECT_EQ(Quarn::SysTimeToTime(st, t), 1) << st;
    return t;
}

// Sets the daylight marker on a copy. In expected results 0 is standard time, 1 is daylight time
// and 2 is the second pass of an hour that the clock repeats. As input, -1 leaves the choice to
// the rules of the zone.
Quarn::SysTime WithDst(Quarn::SysTime st, int dst) {
    st.nDst = static_cast<std::int16_t>(dst);
    return st;
}

struct UtcCase {
    Quarn::SysTime utc;
    Quarn::SysTime local;  // with the expected marker
};

// Sends each UTC time through every pairing of record and time value, then through the two
// time-point forms, and expects one wall-clock reading from all. The marker is checked only where
// the result is a record, because a bare value cannot carry it. A failed ASSERT leaves this
// helper, not the calling test, so the remaining cases are skipped but the test goes on.
void ExpectUtcToLocal(const Quarn::TimeZone& tz, const std::vector<UtcCase>& cases) {
    for (const UtcCase& c : cases) {
        Quarn::SysTime st;
        ASSERT_EQ(Quarn::AdjustTimeZone(st, c.utc, tz), 1) << c.utc;
        EXPECT_EQ(Value(st), Value(c.local)) << c.utc << " gave " << st;
        EXPECT_EQ(st.nDst, c.local.nDst) << c.utc;
        Quarn::SysTime viaValue;
        // Only the marker is compared here; the wall-clock reading is covered by the conversions
        // around it.
        ASSERT_EQ(Quarn::TimeToSysTime(Value(c.utc), viaValue, tz), 1);
        EXPECT_EQ(viaValue.nDst, c.local.nDst) << c.utc;
        long long local = 0;
        EXPECT_EQ(Quarn::AdjustTimeZone(local, Value(c.utc), tz), 1);
        EXPECT_EQ(local, Value(c.local)) << c.utc;
        EXPECT_EQ(Quarn::AdjustTimeZone(local, c.utc, tz), 1);
        EXPECT_EQ(local, Value(c.local)) << c.utc;

        // The time-point forms take the same instant. ToLocal returns a plain reading without a
        // result code, while ToLocalSysTime returns an Expected that must be checked before it is
        // read.
        const Quarn::TimePoint utc = Quarn::ToTimePoint(Value(c.utc));
        EXPECT_EQ(Quarn::ToLocal(utc, tz), Quarn::ToLocalTimePoint(Value(c.local))) << c.utc;
        const Quarn::Expected<Quarn::SysTime> record = Quarn::ToLocalSysTime(utc, tz);
        ASSERT_TRUE(record.has_value()) << c.utc;
        EXPECT_EQ(Value(*record), Value(c.local)) << c.utc;
        EXPECT_EQ(record->nDst, c.local.nDst) << c.utc;
    }
}

struct LocalCase {
    Quarn::SysTime local;  // with the marker to convert with
    Quarn::SysTime utc;
};

// Converts wall-clock records to UTC, with the marker in each record deciding between the possible
// offsets.
void ExpectLocalToUtc(const Quarn::TimeZone& tz, const std::vector<LocalCase>& cases) {
    for (const LocalCase& c : cases) {
        long long utc = 0;
        ASSERT_EQ(Quarn::SysTimeToTime(c.local, utc, tz), 1) << c.local;
        EXPECT_EQ(utc, Value(c.utc)) << c.local;
        // A local time point has no marker, so only the cases with -1 can be compared with it.
        if (c.local.nDst == -1) {  // the time-point form leaves the choice to the rules
            const Quarn::Expected<Quarn::TimePoint> point =
                Quarn::ToUtc(Quarn::ToLocalTimePoint(Value(c.local)), tz);
            ASSERT_TRUE(point.has_value()) << c.local;
            EXPECT_EQ(Quarn::ToTimeValue(*point), utc) << c.local;
        }
    }
}

TEST(LocalTimeTest, ZoneWithoutDaylightSaving) {
    // The offset is given in minutes and is what must be added to local time to get UTC. -540
    // therefore means nine hours ahead: 00:00 UTC reads 09:00.
    const Quarn::TimeZone tokyo = MakeZone(-540);
    ExpectUtcToLocal(tokyo, {{Record(2024, 1, 1), WithDst(Record(2024, 1, 1, 9), 0)}});
    ExpectLocalToUtc(tokyo, {{WithDst(Record(2024, 1, 1, 9), -1), Record(2024, 1, 1)}});
}

TEST(LocalTimeTest, UsRuleRepeatedAndSkippedHours) {
    const Quarn::TimeZone us = QuarnTest::UsEastern();
    // In March, 06:59 UTC still reads 01:59, and one minute later the clock reads 03:00. In
    // November, 05:30 and 06:30 UTC both read 01:30, and only the markers 1 and 2 tell them apart;
    // by 07:30 the marker is back to 0.
    ExpectUtcToLocal(us, {
                             {Record(2024, 3, 10, 6, 59), WithDst(Record(2024, 3, 10, 1, 59), 0)},
                             {Record(2024, 3, 10, 7, 0), WithDst(Record(2024, 3, 10, 3, 0), 1)},
                             {Record(2024, 11, 3, 5, 30), WithDst(Record(2024, 11, 3, 1, 30), 1)},
                             {Record(2024, 11, 3, 6, 30), WithDst(Record(2024, 11, 3, 1, 30), 2)},
                             {Record(2024, 11, 3, 7, 30), WithDst(Record(2024, 11, 3, 2, 30), 0)},
                             {Record(2024, 7, 1, 12), WithDst(Record(2024, 7, 1, 8), 1)},
                         });
    // For the repeated 01:30, markers 1 and -1 give the first pass, 05:30 UTC, and markers 2 and 0
    // the second, 06:30. The skipped 02:30 is taken as daylight time, four hours behind UTC.
    // Marker 1 is obeyed even in January, where noon becomes 16:00, while the unknown marker 7
    // gives 17:00, the standard time that January has.
    ExpectLocalToUtc(us, {
                             {WithDst(Record(2024, 11, 3, 1, 30), 1), Record(2024, 11, 3, 5, 30)},
                             {WithDst(Record(2024, 11, 3, 1, 30), -1), Record(2024, 11, 3, 5, 30)},
                             {WithDst(Record(2024, 11, 3, 1, 30), 2), Record(2024, 11, 3, 6, 30)},
                             {WithDst(Record(2024, 11, 3, 1, 30), 0), Record(2024, 11, 3, 6, 30)},
                             {WithDst(Record(2024, 3, 10, 2, 30), -1), Record(2024, 3, 10, 6, 30)},
                             {WithDst(Record(2024, 1, 15, 12), 1), Record(2024, 1, 15, 16)},
                             {WithDst(Record(2024, 1, 15, 12), 7), Record(2024, 1, 15, 17)},
                         });
}

TEST(LocalTimeTest, SouthernRuleOverTheTurnOfTheYear) {
    // Standard time +10:00, daylight from the first Sunday of October 02:00 to the first Sunday
    // of April 03:00.
    const Quarn::TimeZone sydney = MakeZone(-600, RuleAt(10, 1, 0, 2), RuleAt(4, 1, 0, 3));
    // Daylight time starts late in the year and ends early in the next, so January and December
    // both lie inside it. 13:00 UTC on 31 December is already midnight of the new year locally, so
    // the local year differs from the UTC year. Daylight time ends at 16:00 UTC on 6 April, which
    // puts 15:30 and 16:30 on either side with the same reading, 02:30.
    ExpectUtcToLocal(sydney,
                     {
                         {Record(2024, 1, 15, 0), WithDst(Record(2024, 1, 15, 11), 1)},
                         {Record(2024, 12, 31, 13), WithDst(Record(2025, 1, 1, 0), 1)},
                         {Record(2024, 4, 6, 15, 30), WithDst(Record(2024, 4, 7, 2, 30), 1)},
                         {Record(2024, 4, 6, 16, 30), WithDst(Record(2024, 4, 7, 2, 30), 2)},
                         {Record(2024, 6, 1), WithDst(Record(2024, 6, 1, 10), 0)},
                         {Record(2024, 10, 5, 16), WithDst(Record(2024, 10, 6, 3), 1)},
                     });
    ExpectLocalToUtc(sydney, {{WithDst(Record(2024, 1, 15, 11), -1), Record(2024, 1, 15, 0)}});
}

TEST(LocalTimeTest, RecordsThatDoNotConvertFail) {
    const Quarn::TimeZone us = QuarnTest::UsEastern();
    // The values 1999 and 42 are marks: a failed conversion must leave its output alone, and the
    // checks below look for them.
    Quarn::SysTime out = Record(1999, 1, 1);
    long long value = 42;
    const Quarn::SysTime bad = Record(2024, 13, 1);
    EXPECT_EQ(Quarn::AdjustTimeZone(out, bad, us), 0);
    EXPECT_EQ(Quarn::AdjustTimeZone(value, bad, us), 0);
    EXPECT_EQ(Quarn::SysTimeToTime(bad, value, us), 0);
    EXPECT_EQ(value, 42);
    // UTC shortly after 1601 has no local record in a zone west of UTC.
    EXPECT_EQ(Quarn::AdjustTimeZone(out, 0LL, us), 0);
    EXPECT_EQ(out.nYear, 1999);
    // A time value may go below zero where a record cannot, so the same conversion succeeds here:
    // zero less 300 minutes is -18000000 milliseconds.
    EXPECT_EQ(Quarn::AdjustTimeZone(value, 0LL, us), 1);
    EXPECT_EQ(value, -300 * 60000LL);
    // The time-point forms fail where their twins do.
    const Quarn::Expected<Quarn::SysTime> record = Quarn::ToLocalSysTime(Quarn::ToTimePoint(0), us);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().code, EINVAL);
    EXPECT_EQ(Quarn::ToLocal(Quarn::ToTimePoint(0), us), Quarn::ToLocalTimePoint(-300 * 60000LL));
    // ToUtc refuses readings outside the range of the records on both sides, although ToLocal
    // above returns a negative reading without complaint.
    for (const long long wall : {-1LL, 922314988800000LL}) {  // no record form
        const Quarn::Expected<Quarn::TimePoint> point =
            Quarn::ToUtc(Quarn::ToLocalTimePoint(wall), us);
        ASSERT_FALSE(point.has_value()) << wall;
        EXPECT_EQ(point.error().code, EINVAL);
    }
}

// The system's zones, on the pinned zone data.
class SystemZoneTest : public QuarnTest::PinnedZoneTest {};

// Compares named system zones with known local times. The years matter as much as the zones, since
// several cases hold only if the rules of that year are applied and not those of another.
TEST_F(SystemZoneTest, AgreeWithKnownTimes) {
    std::deque<Quarn::TimeZone*> zones;
    Quarn::GetTimeZoneList(zones);
    // Returns a pointer taken from the list, or null for a name that is not there, so its results
    // are used only before ClearTimeZoneList. The name is wrapped in a string to compare
    // characters, not addresses.
    auto find = [&](const wchar_t* key) -> const Quarn::TimeZone* {
        for (const Quarn::TimeZone* tz : zones) {
            if (std::wstring(tz->szName) == key) {
                return tz;
            }
        }
        return nullptr;
    };
    struct Case {
        const wchar_t* key;
        Quarn::SysTime utc, local;
    };
    // On 1 April 2006 New York was still on standard time, because US daylight time then began on
    // the first Sunday of April; the later March rule would give 08:00. In Chile the repeated hour
    // comes just before midnight, so 03:30 UTC on 7 April reads 23:30 on the 6th. The Moldova rows
    // use the same UTC time of day, 00:30: in 2021 the change had come at 00:00 UTC, in 2024 it is
    // still half an hour away.
    const Case cases[] = {
        {L"Eastern Standard Time", Record(2006, 4, 1, 12), WithDst(Record(2006, 4, 1, 7), 0)},
        {L"Eastern Standard Time", Record(2006, 10, 28, 12), WithDst(Record(2006, 10, 28, 8), 1)},
        {L"W. Europe Standard Time", Record(2024, 10, 27, 0, 30),
         WithDst(Record(2024, 10, 27, 2, 30), 1)},
        {L"W. Europe Standard Time", Record(2024, 10, 27, 1, 30),
         WithDst(Record(2024, 10, 27, 2, 30), 2)},
        {L"AUS Eastern Standard Time", Record(2008, 3, 29, 12),
         WithDst(Record(2008, 3, 29, 23), 1)},
        {L"Pacific SA Standard Time", Record(2024, 4, 7, 3, 30),
         WithDst(Record(2024, 4, 6, 23, 30), 2)},
        {L"Pacific SA Standard Time", Record(2025, 1, 15, 12), WithDst(Record(2025, 1, 15, 9), 1)},
        {L"India Standard Time", Record(2024, 1, 1), WithDst(Record(2024, 1, 1, 5, 30), 0)},
        // Daylight time from March 2026 to November 2027.
        {L"Cuba Standard Time", Record(2026, 12, 15, 12), WithDst(Record(2026, 12, 15, 8), 1)},
        {L"Cuba Standard Time", Record(2027, 6, 1, 12), WithDst(Record(2027, 6, 1, 8), 1)},
        {L"Cuba Standard Time", Record(2027, 11, 7, 5, 30), WithDst(Record(2027, 11, 7, 0, 30), 2)},
        // Moldova: its own rule (02:00 local) until 2021, the EU rule (01:00 UTC) since 2022.
        {L"E. Europe Standard Time", Record(2021, 3, 28, 0, 30),
         WithDst(Record(2021, 3, 28, 3, 30), 1)},
        {L"E. Europe Standard Time", Record(2024, 3, 31, 0, 30),
         WithDst(Record(2024, 3, 31, 2, 30), 0)},
        {L"E. Europe Standard Time", Record(2024, 3, 31, 1, 30),
         WithDst(Record(2024, 3, 31, 4, 30), 1)},
        // Morocco: +00 all year from 20 September 2026.
        {L"Morocco Standard Time", Record(2027, 1, 15, 12), WithDst(Record(2027, 1, 15, 12), 0)},
        // Chile: the first hour of daylight time in 2037.
        {L"Pacific SA Standard Time", Record(2037, 9, 6, 3, 30),
         WithDst(Record(2037, 9, 5, 23, 30), 0)},
        {L"Pacific SA Standard Time", Record(2037, 9, 6, 4, 30),
         WithDst(Record(2037, 9, 6, 1, 30), 1)},
    };
    for (const Case& c : cases) {
        const Quarn::TimeZone* tz = find(c.key);
        // Stops the test at a missing zone, since the pointer is dereferenced below.
        ASSERT_NE(tz, nullptr);
        Quarn::SysTime st;
        ASSERT_EQ(Quarn::AdjustTimeZone(st, c.utc, *tz), 1) << c.utc;
        EXPECT_EQ(Value(st), Value(c.local)) << c.utc << " gave " << st;
        EXPECT_EQ(st.nDst, c.local.nDst) << c.utc;
    }
    Quarn::ClearTimeZoneList(zones);
}

// ---- the system zone, in a helper process with its own TZ ---------------------------------

class LocalShorthandTest : public QuarnTest::PinnedZoneTest {};

// The helper process takes time values as decimal text on its command line.
std::string Ms(const Quarn::SysTime& st) {
    return std::to_string(Value(st));
}

TEST_F(LocalShorthandTest, UseTheProcessZoneAndSeeItsChanges) {
    const std::string july = Ms(Record(2024, 7, 1, 12));
    // Each "local" and "utc" command prints one line and the zone changes print none, hence four
    // lines. The same instant is read at -4, +9 and +1 hours, the last from the offset of -60
    // minutes. The final command turns 13:00 in that zone back into UTC and must give the starting
    // value.
    const std::vector<std::string> lines = QuarnTest::RunZonePeer(
        {"=:America/New_York", "local", july, "settz", "Asia/Tokyo", "local", july, "set", "-60",
         "local", july, "utc", "2024", "7", "1", "13", "0", "-1"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "2024-7-1 8:0:0 1");
    EXPECT_EQ(lines[1], "2024-7-1 21:0:0 0");
    EXPECT_EQ(lines[2], "2024-7-1 13:0:0 0");
    EXPECT_EQ(lines[3], july);
}

TEST_F(LocalShorthandTest, KeptZoneFollowsTheVariablesItWasReadWith) {
    // A tree whose Asia/Tokyo holds New York's rules.
    QuarnTest::ScratchDir dir;
    // copy_file does not create parent directories, so Asia has to exist first.
    std::filesystem::create_directories(dir / "Asia");
    std::filesystem::copy_file(QuarnTest::PinnedZoneDir() + "/America/New_York",
                               dir / "Asia/Tokyo");
    const std::string july = Ms(Record(2024, 7, 1, 12));
    // The two readings of the same noon UTC. They differ in hour and marker, so the answer shows
    // which zone file was really used.
    const std::string tokyo = "2024-7-1 21:0:0 0", york = "2024-7-1 8:0:0 1";
    struct Case {
        const char* what;
        std::vector<std::string> before, between;  // commands around the first conversion
        const char* second;
    };
    // The first case keeps TZ and moves only TZDIR, so the second answer must switch to New York's
    // rules. In the other two the variables are back at their first values by the second
    // conversion, so a zone kept under the wrong variables would show as a New York reading.
    const Case cases[] = {
        {"TZDIR changed", {}, {"settzdir", dir.Path()}, york.c_str()},
        // A variable changes after the first conversion has read TZ and TZDIR but before it
        // reads the zone, and changes back before the second.
        {"TZ changed while the zone is read",
         {"interleave", "TZ", "America/New_York"},
         {"settz", "Asia/Tokyo"},
         tokyo.c_str()},
        {"TZDIR changed while the zone is read",
         {"interleave", "TZDIR", dir.Path()},
         {"settzdir", QuarnTest::PinnedZoneDir()},
         tokyo.c_str()},
    };
    for (const Case& c : cases) {
        // The order of the arguments is the order of events: starting zone, commands before, first
        // conversion, commands between, second conversion. Only the two conversions print, which
        // gives the two lines checked below.
        std::vector<std::string> args = {"=Asia/Tokyo"};
        args.insert(args.end(), c.before.begin(), c.before.end());
        args.insert(args.end(), {"local", july});
        args.insert(args.end(), c.between.begin(), c.between.end());
        args.insert(args.end(), {"local", july});
        const std::vector<std::string> lines = QuarnTest::RunZonePeer(args);
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[0], tokyo) << c.what;
        EXPECT_EQ(lines[1], c.second) << c.what;
    }
}

TEST_F(LocalShorthandTest, ConversionsRaceWithZoneChanges) {
    // The race runs inside the helper, which sums up its result in one word, so the environment of
    // the test process itself is not touched.
    const std::vector<std::string> lines =
        QuarnTest::RunZonePeer({"=:America/New_York", "race", Ms(Record(2024, 7, 1, 12))});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ok");
}

TEST_F(LocalShorthandTest, LocalToUtcUsesTheRules) {
    // The same wall-clock time is converted twice. With -1 the rules take the first pass, four
    // hours behind UTC; with 2 it is the second pass, five hours behind.
    const std::vector<std::string> lines =
        QuarnTest::RunZonePeer({"=:America/New_York", "utc", "2024", "11", "3", "1", "30", "-1",
                                "utc", "2024", "11", "3", "1", "30", "2"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Ms(Record(2024, 11, 3, 5, 30)));
    EXPECT_EQ(lines[1], Ms(Record(2024, 11, 3, 6, 30)));
}

// The "chrono" answer of the peer when both forms agree: "wall/wall dst/dst utc/utc text/text".
std::string Twins(const Quarn::SysTime& wall, int dst, const Quarn::SysTime& utc,
                  const std::string& text) {
    // Every item is written twice because the peer prints the answer of one form before the slash
    // and of its twin after it. A single wrong half is enough to break the comparison, and the
    // output shows which one.
    return Ms(wall) + "/" + Ms(wall) + " " + std::to_string(dst) + "/" + std::to_string(dst) + " " +
           Ms(utc) + "/" + Ms(utc) + " " + text + "/" + text;
}

TEST_F(LocalShorthandTest, TimePointFormsAnswerAsTheirTwins) {
    struct Case {
        // The two inputs are converted independently, one in each direction, so they need not be
        // the same moment: in the November case the UTC value is the second pass, but the local
        // reading leads back to the first.
        std::string utc, local;  // the UTC time value to convert and the local one to convert back
        std::string expected;    // in New York
    };
    const Case cases[] = {
        // Summer: daylight time; the local reading 08:00 is 12:00 UTC.
        {Ms(Record(2024, 7, 1, 12)), Ms(Record(2024, 7, 1, 8)),
         Twins(Record(2024, 7, 1, 8), 1, Record(2024, 7, 1, 12), "2024-07-01 08:00")},
        // The repeated hour's second pass; the rules take 01:30 as its first pass.
        {Ms(Record(2024, 11, 3, 6, 30)), Ms(Record(2024, 11, 3, 1, 30)),
         Twins(Record(2024, 11, 3, 1, 30), 2, Record(2024, 11, 3, 5, 30), "2024-11-03 01:30")},
        // The skipped hour counts as daylight time.
        {Ms(Record(2024, 3, 10, 7)), Ms(Record(2024, 3, 10, 2, 30)),
         Twins(Record(2024, 3, 10, 3), 1, Record(2024, 3, 10, 6, 30), "2024-03-10 03:00")},
        // A UTC value past the last record and a negative local one: every form fails.
        {"999999999999999999", "-1", "-/- -/- -/- 0000-00-00 00:00/0000-00-00 00:00"},
    };
    // All cases share one helper process; each adds a "chrono" command and gets one line back in
    // the same order.
    std::vector<std::string> args = {"=:America/New_York"};
    for (const Case& c : cases) {
        args.insert(args.end(), {"chrono", c.utc, c.local});
    }
    const std::vector<std::string> lines = QuarnTest::RunZonePeer(args);
    // The count has to match before the loop, which uses the line number as an index into cases.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], cases[i].expected) << "case " << i;
    }
}

// A system clock that stands still, without a counter, so that successive readings agree.
class StillClock : public Quarn::ClockSource {
public:
    // The reading is fixed at construction and counts units of 100 nanoseconds, which is why the
    // caller multiplies its milliseconds by 10000.
    explicit StillClock(long long reading) : m_reading(reading) {}
    long long ReadSystemClock() override { return m_reading; }
    // Refuses to be set, so the reading cannot move during the test.
    int SetSystemClock(const Quarn::SysTime&) override { return 0; }
    // A frequency of 0 says that there is no counter, so time is taken from the fixed reading
    // alone.
    long long QueryCounterFrequency() override { return 0; }
    long long ReadCounter() override { return 0; }

private:
    long long m_reading;
};

TEST_F(LocalShorthandTest, CurrentLocalTimePointIsTheCurrentLocalTime) {
    // The zone of this process (TZ, which CTest sets): both forms read it alike.
    StillClock clock(Value(Record(2024, 7, 1, 12, 0, 0, 345)) * 10000);
    // From here on both calls see the same instant, including its 345 milliseconds. With a running
    // clock the two results could differ by a tick.
    Quarn::SetClockSource(&clock);
    long long twin = 0;
    const int ok = Quarn::GetCurLocalTime(twin);
    const Quarn::Expected<Quarn::LocalTimePoint> now = Quarn::GetCurLocalTimePoint();
    // The default clock is restored before the first ASSERT, because a failed ASSERT returns at
    // once and would leave the library with a pointer to a local object that is gone.
    Quarn::SetClockSource(nullptr);
    ASSERT_EQ(ok, 1);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(Quarn::ToTimeValue(*now), twin);
}

TEST_F(LocalShorthandTest, LocalDateTimeFormat) {
    // 20:05 UTC on 31 December is 05:05 on 1 January in Tokyo, so day, month and year all have to
    // carry over.
    const std::vector<std::string> lines = QuarnTest::RunZonePeer(
        {"=:Asia/Tokyo", "format", "yyyy-MM-dd HH:mm:ss", Ms(Record(2024, 12, 31, 20, 5)), "format",
         "yyyy-MM-dd HH:mm", "999999999999999999"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2025-01-01 05:05:00");
    EXPECT_EQ(lines[1], "0000-00-00 00:00");  // a value that does not convert: the zero record
}

TEST_F(LocalShorthandTest, BufferFormNeedsRoomForTheTerminator) {
    // The zone of this process (TZ, which CTest sets): the buffer rules do not depend on it.
    const long long utc = Value(Record(2024, 3, 5, 7, 8, 9));
    // The string form supplies the expected text. Its length of four sets the sizes below: four
    // characters of room are one too few, and five hold the text and its terminator.
    const std::wstring text = Quarn::GetLocalDateTimeFormat(L"yyyy", utc);
    ASSERT_EQ(text.size(), 4u);
    wchar_t buf[8] = L"xxxxxxx";
    EXPECT_EQ(Quarn::GetLocalDateTimeFormat(buf, 4, L"yyyy", utc), 0);
    // The refused call must not have begun to write, so the first filler character is still there.
    EXPECT_EQ(buf[0], L'x');
    EXPECT_EQ(Quarn::GetLocalDateTimeFormat(buf, 5, L"yyyy", utc), 1);
    EXPECT_EQ(std::wstring(buf), text);
    // A null buffer fails even though the stated size would be enough.
    EXPECT_EQ(Quarn::GetLocalDateTimeFormat(nullptr, 5, L"yyyy", utc), 0);
    std::wstring out = L"old";
    // An empty format counts as failure, yet the output string is emptied and does not keep its
    // old text, unlike the buffer above.
    EXPECT_EQ(Quarn::GetLocalDateTimeFormat(out, L"", utc), 0);
    EXPECT_TRUE(out.empty());
}

}  // namespace
