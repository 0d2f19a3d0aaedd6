// Tests of the range table on the pinned zone data: the answers that pass through it against
// answers computed afresh, and a changed zone record against the record it was copied from.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dst_span.h"
#include "dst_table_fixture.h"
#include "localtime_convert.h"
#include "quarn/dst.h"
#include "quarn/localtime.h"
#include "timezone_fixture.h"

namespace {

using QuarnTest::Record;

constexpr long long kMsPerHour = 3600000;

long long Value(const Quarn::SysTime& st) {
    long long t = 0;
    EXPECT_EQ(Quarn::SysTimeToTime(st, t), 1) << st;
    return t;
}

// The first difference between the answers through the table and the answers computed afresh
// for `tz`: the ranges of the years `first` - 1 .. `last` + 1 in both forms; for a zone with a
// daylight rule also UTC to local at every hour of `first` .. `last` and back from each local
// record with the marker -1 (the conversions that read ranges). Empty when there is none.
std::string FirstDifference(const Quarn::TimeZone& tz, int first, int last) {
    for (auto year = static_cast<unsigned>(first - 1); year <= static_cast<unsigned>(last + 1);
         ++year) {
        const std::string difference = QuarnTest::RangeDifference(tz, year);
        if (!difference.empty()) {
            return difference;
        }
    }
    if (!Quarn::IsEnabledDst(tz)) {
        return {};
    }
    const Quarn::Impl::YearSpans reference(tz);
    const long long end = Value(Record(last + 1, 1, 1));
    for (long long utc = Value(Record(first, 1, 1)); utc < end; utc += kMsPerHour) {
        Quarn::SysTime local, freshLocal;
        const int converted = Quarn::AdjustTimeZone(local, utc, tz);
        if (converted != Quarn::Impl::UtcToLocalRecord(utc, reference, freshLocal) ||
            !QuarnTest::SameRecord(local, freshLocal)) {
            return "local time of UTC " + std::to_string(utc);
        }
        local.nDst = -1;
        long long back = 0, freshBack = 0;
        if (converted && (Quarn::SysTimeToTime(local, back, tz) !=
                              Quarn::Impl::LocalToUtc(local, reference, freshBack) ||
                          back != freshBack)) {
            return "UTC of the local time of UTC " + std::to_string(utc);
        }
    }
    return {};
}

// The per-year rule of `year` (its start's year).
Quarn::DynamicDst& EntryOf(Quarn::TimeZone& tz, int year) {
    for (Quarn::DynamicDst& entry : tz.lstDynamicDst) {
        if (entry.stDaylightDate.nYear == year) {
            return entry;
        }
    }
    ADD_FAILURE() << "no per-year rule of " << year;
    static Quarn::DynamicDst none;
    return none;
}

class DstTableTest : public QuarnTest::PinnedZoneTest {};

TEST_F(DstTableTest, EveryListedZoneAnswersAsComputedAfresh) {
    // Four threads take the zones in turn (the sweep is long; the table under threads has a
    // suite of its own).
    const QuarnTest::ZoneList list;
    std::atomic<std::size_t> next{0};
    std::vector<std::string> differences(list.zones.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < list.zones.size(); i = next++) {
                differences[i] = FirstDifference(*list.zones[i], 2000, 2037);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < list.zones.size(); ++i) {
        const std::wstring key = list.zones[i]->szName;
        EXPECT_EQ(differences[i], "") << std::string(key.begin(), key.end());
    }
}

TEST_F(DstTableTest, ChangedRecordGetsItsOwnAnswer) {
    // Each case changes one field of a copy of a zone whose answers are already in the table;
    // the copy keeps the zone's key name. The year is the one whose answers the field changes.
    const QuarnTest::ZoneList list;
    const Quarn::TimeZone& eastern = list.Find(L"Eastern Standard Time");
    const Quarn::TimeZone& chile = list.Find(L"Pacific SA Standard Time");
    struct Case {
        const char* what;
        const Quarn::TimeZone& zone;
        int year;
        void (*change)(Quarn::TimeZone&);
    };
    const Case cases[] = {
        {"recurring start occurrence", eastern, 2024,
         [](Quarn::TimeZone& tz) { tz.stDaylightDate.nDay = 3; }},
        {"recurring start weekday", eastern, 2024,
         [](Quarn::TimeZone& tz) { tz.stDaylightDate.nDayOfWeek = 6; }},
        {"recurring end month", eastern, 2024,
         [](Quarn::TimeZone& tz) { tz.stStandardDate.nMonth = 10; }},
        {"recurring end hour", eastern, 2024,
         [](Quarn::TimeZone& tz) { tz.stStandardDate.nHour = 3; }},
        {"recurring end minute", eastern, 2024,
         [](Quarn::TimeZone& tz) { tz.stStandardDate.nMinute = 30; }},
        {"recurring start at the end of its day", eastern, 2024,
         [](Quarn::TimeZone& tz) {
             tz.stDaylightDate.nHour = 23;
             tz.stDaylightDate.nMinute = 59;
             tz.stDaylightDate.nSecond = 59;
             tz.stDaylightDate.nMilliseconds = 999;
         }},
        {"kind of the recurring rule", eastern, 2024, [](Quarn::TimeZone& tz) { tz.nDstType = 1; }},
        {"per-year start", eastern, 2006,
         [](Quarn::TimeZone& tz) { EntryOf(tz, 2006).stDaylightDate.nDay = 2; }},
        {"per-year end", eastern, 2006,
         [](Quarn::TimeZone& tz) { EntryOf(tz, 2006).stStandardDate.nMonth = 11; }},
        {"per-year entry of another year", eastern, 2006,
         [](Quarn::TimeZone& tz) { EntryOf(tz, 2006).stDaylightDate.nYear = 2040; }},
        {"per-year kind", eastern, 2006,
         [](Quarn::TimeZone& tz) { EntryOf(tz, 2006).nDstType = 1; }},
        {"daylight bias", eastern, 2024, [](Quarn::TimeZone& tz) { tz.nDaylightBias = -30; }},
        {"bias", eastern, 2024, [](Quarn::TimeZone& tz) { tz.nBias = 360; }},
        {"southern per-year end", chile, 2025,
         [](Quarn::TimeZone& tz) { EntryOf(tz, 2025).stStandardDate.nDay = 2; }},
    };
    for (const Case& c : cases) {
        Quarn::TimeZone changed = c.zone;
        c.change(changed);
        // The zone's answers of the year are in the table when the copy asks.
        ASSERT_EQ(FirstDifference(c.zone, c.year, c.year), "") << c.what;
        EXPECT_EQ(FirstDifference(changed, c.year, c.year), "") << c.what;
        // The change matters: some hour of the year converts differently.
        bool differs = false;
        const long long end = Value(Record(c.year + 1, 1, 1));
        for (long long utc = Value(Record(c.year, 1, 1)); utc < end && !differs;
             utc += kMsPerHour) {
            long long a = 0, b = 0;
            Quarn::AdjustTimeZone(a, utc, c.zone);
            Quarn::AdjustTimeZone(b, utc, changed);
            differs = a != b;
        }
        EXPECT_TRUE(differs) << c.what;
    }
}

}  // namespace
