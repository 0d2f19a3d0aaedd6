// The machine's own zone database, whatever its release (the other time-zone suites run on the
// pinned data): only facts that no release of the IANA data changes.

#include <gtest/gtest.h>

#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "quarn/dst.h"
#include "quarn/timezone.h"
#include "time_fixtures.h"
#include "timezone_peer.h"

namespace {

std::string Ms(const Quarn::SysTime& st) {
    long long t = 0;
    EXPECT_EQ(Quarn::SysTimeToTime(st, t), 1) << st;
    return std::to_string(t);
}

TEST(SystemDatabaseTest, ListsZonesWithUtc) {
    std::deque<Quarn::TimeZone*> zones;
    Quarn::GetTimeZoneList(zones);
    EXPECT_FALSE(zones.empty());
    const Quarn::TimeZone* utc = nullptr;
    for (const Quarn::TimeZone* tz : zones) {
        if (std::wcscmp(tz->szName, L"UTC") == 0) {
            utc = tz;
        }
    }
    ASSERT_NE(utc, nullptr);
    EXPECT_EQ(utc->nBias, 0);
    EXPECT_EQ(Quarn::IsEnabledDst(*utc), 0);
    Quarn::ClearTimeZoneList(zones);
}

TEST(SystemDatabaseTest, FixedOffsetZone) {
    // Etc/GMT+5 is five hours west of UTC, without daylight time.
    const std::vector<std::string> lines = QuarnTest::RunZonePeer({"=Etc/GMT+5", "zone"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "300 0");
    EXPECT_EQ(lines[2], "Etc/GMT+5");
}

TEST(SystemDatabaseTest, ProcessZoneAgreesWithTheCLibrary) {
    // Hours in 2200, after every change that a release schedules: the library and the C library
    // both follow the zone's current rule there, whatever it is.
    for (const char* zone :
         {"UTC", "Etc/GMT+5", "America/New_York", "Europe/Berlin", "Australia/Sydney"}) {
        for (const Quarn::SysTime& utc :
             {QuarnTest::Record(2200, 1, 15, 12), QuarnTest::Record(2200, 7, 15, 12)}) {
            const std::vector<std::string> lines = QuarnTest::RunZonePeer(
                {std::string("=:") + zone, "local", Ms(utc), "libc", Ms(utc)});
            ASSERT_EQ(lines.size(), 2u) << zone;
            EXPECT_EQ(lines[0], lines[1]) << zone << " at " << utc;
        }
    }
}

}  // namespace
