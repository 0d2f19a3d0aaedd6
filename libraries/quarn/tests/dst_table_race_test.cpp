// Tests of the range table under threads: threads that fill it with the zones' ranges at once,
// and readers racing writers that push answers out of their slots.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "dst_span.h"
#include "dst_table_fixture.h"
#include "quarn/dst.h"
#include "timezone_fixture.h"

namespace {

using QuarnTest::Record;

class DstTableThreadTest : public QuarnTest::PinnedZoneTest {};

TEST_F(DstTableThreadTest, ZonesFilledFromManyThreadsAnswerAsComputedAfresh) {
    // Four threads ask for the ranges of every zone and of the years 1980 .. 2100, each thread
    // in its own order, so that they fill and refill the same slots at the same time; every
    // answer equals the range computed afresh. The zones with daylight rules have more ranges
    // than the table has slots, so answers are also pushed out and computed again.
    const QuarnTest::ZoneList list;
    constexpr unsigned kFirst = 1980, kYears = 121;
    unsigned daylightZones = 0;
    for (const Quarn::TimeZone* tz : list.zones) {
        daylightZones += static_cast<unsigned>(Quarn::IsEnabledDst(*tz));
    }
    ASSERT_GT(daylightZones * kYears, Quarn::Impl::kDstTableSlots);
    std::latch started(4);
    std::vector<std::string> differences(4);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            started.arrive_and_wait();
            for (unsigned n = 0; n < kYears && differences[t].empty(); ++n) {
                const unsigned year = kFirst + (n * (2 * t + 1) + 17 * t) % kYears;
                for (const Quarn::TimeZone* tz : list.zones) {
                    differences[t] = QuarnTest::RangeDifference(*tz, year);
                    if (!differences[t].empty()) {
                        const std::wstring key = tz->szName;
                        differences[t] += " of " + std::string(key.begin(), key.end());
                        break;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& difference : differences) {
        EXPECT_EQ(difference, "");
    }
}

TEST(DstTableRaceTest, ReadersNeverSeeHalfAnAnswer) {
    // Writers keep far more answers than the table holds, each answer a function of its key, so
    // that slots are overwritten all the time; readers check every answer they find against its
    // key. The keys' kind field is 0, which no year's rules have.
    constexpr unsigned kKeys = 4 * Quarn::Impl::kDstTableSlots;
    const auto key = [](unsigned i) -> Quarn::Impl::DstKey {
        return {i * 0x9E3779B9ULL, ~std::uint64_t{i}, i * 7ULL + 1, i};
    };
    const auto answer = [](unsigned i) {
        const int n = static_cast<int>(i);
        return Quarn::Impl::DstYear(
            Record(2000 + n % 30, 1 + n % 12, 1 + n % 28, n % 24, n % 60),
            Record(2001 + n % 30, 1 + n / 12 % 12, 1 + n / 7 % 28, n / 24 % 24, n / 60 % 60));
    };
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::latch started(4);  // the readers read while the writers write
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            started.arrive_and_wait();
            for (unsigned round = 0; round < 20; ++round) {
                for (unsigned i = t; i < kKeys; i += 2) {
                    Quarn::Impl::KeepDstYear(key(i), answer(i));
                }
            }
        });
    }
    for (unsigned t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            started.arrive_and_wait();
            for (unsigned i = t; !stop.load(); i = (i + 3) % kKeys) {
                Quarn::Impl::DstYear seen;
                if (Quarn::Impl::FindDstYear(key(i), seen) &&
                    seen.TableWords() != answer(i).TableWords()) {
                    ++wrong;
                }
            }
        });
    }
    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    threads[3].join();
    EXPECT_EQ(wrong.load(), 0);
    // What the writers left behind is found whole.
    unsigned found = 0;
    for (unsigned i = 0; i < kKeys; ++i) {
        Quarn::Impl::DstYear seen;
        if (Quarn::Impl::FindDstYear(key(i), seen)) {
            ++found;
            EXPECT_EQ(seen.TableWords(), answer(i).TableWords()) << i;
        }
    }
    EXPECT_GT(found, 0u);
}

}  // namespace
