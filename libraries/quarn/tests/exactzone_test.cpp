// Tests of the exact zone: against the C library's localtime_r on the pinned zone data, its
// civil-time look-up in gaps and overlaps, its errors, the process's zone and its Windows-model
// twin.

#include "quarn/exactzone.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quarn/localtime.h"
#include "quarn/timezone.h"
#include "scratch_dir.h"
#include "timezone_fixture.h"
#include "timezone_tzif.h"

namespace {

using namespace std::chrono;
using Kind = Quarn::ExactZone::Civil::Kind;

constexpr int64_t kHour = 3600;
constexpr long long kMs1601To1970 = 11644473600000;

int64_t Utc(int y, unsigned m, unsigned d, int64_t secondsOfDay = 0) {
    return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count() * 86400 + secondsOfDay;
}

sys_seconds At(int64_t t) {
    return sys_seconds{seconds{t}};
}

local_seconds Civil(int y, unsigned m, unsigned d, int h, int min = 0) {
    return local_seconds{seconds{Utc(y, m, d, h * kHour + min * 60)}};
}

/// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
        tzset();
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
        tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

/// The ids of the pinned release's zones (its "Z" lines; links name the same data).
std::vector<std::string> PinnedZoneIds() {
    std::ifstream in(QuarnTest::PinnedZoneDir() + "/tzdata.zi");
    std::vector<std::string> ids;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Z ")) {
            std::istringstream fields(line.substr(2));
            ids.emplace_back();
            fields >> ids.back();
        }
    }
    return ids;
}

/// Compares the exact zone with localtime_r (TZ already set to the zone) at `t`; returns an
/// empty string when they agree, else what differs.
std::string Mismatch(const Quarn::ExactZone& zone, int64_t t) {
    const time_t seconds = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&seconds, &tm);
    const Quarn::ExactZone::Local local = zone.ToLocal(At(t));
    if (local.offset.count() == tm.tm_gmtoff && local.dst == (tm.tm_isdst > 0) &&
        local.abbreviation == tm.tm_zone &&
        local.time.time_since_epoch().count() == t + tm.tm_gmtoff) {
        return "";
    }
    std::ostringstream out;
    out << zone.Name() << " at " << t << ": " << local.offset.count() << ' ' << local.dst << ' '
        << local.abbreviation << ", localtime_r " << tm.tm_gmtoff << ' ' << tm.tm_isdst << ' '
        << tm.tm_zone;
    return out.str();
}

/// Runs `check` for every pinned zone with TZ set to it, and reports the first mismatch of each.
template <class Check>
void ForEveryZone(Check check) {
    const std::vector<std::string> ids = PinnedZoneIds();
    ASSERT_GT(ids.size(), 400u);
    for (const std::string& id : ids) {
        const ScopedEnv tz("TZ", id);
        const Quarn::Expected<Quarn::ExactZone> zone = Quarn::ExactZone::Load(id);
        ASSERT_TRUE(zone) << id << ": " << zone.error().message;
        const std::string mismatch = check(*zone);
        EXPECT_EQ(mismatch, "");
    }
}

/// The first mismatch at every hour of the years `first` .. `last` (with one second in the hour
/// that moves with the hour, so that not only whole hours are met), and the civil time of each
/// hour read back to it.
std::string HourlyMismatch(const Quarn::ExactZone& zone, int first, int last) {
    const int64_t end = Utc(last + 1, 1, 1);
    for (int64_t t = Utc(first, 1, 1), n = 0; t < end; t += kHour, ++n) {
        const int64_t at = t + n % kHour;
        if (std::string m = Mismatch(zone, at); !m.empty()) {
            return m;
        }
        const Quarn::ExactZone::Civil back = zone.ToUtc(zone.ToLocal(At(at)).time);
        if (back.pre != At(at) && back.post != At(at)) {
            return zone.Name() + ": the civil time of " + std::to_string(at) + " reads back wrong";
        }
    }
    return "";
}

class ExactZoneTest : public QuarnTest::PinnedZoneTest {};

/// A version 2 TZif image: one local time type per entry of `types` (offset, daylight flag,
/// abbreviation), changes to them at `times`, and the footer rule `footer`. The 32-bit block
/// holds the first type alone, as readers of version 2 skip it.
struct ZoneFile {
    struct Type {
        int32_t offset;
        bool dst;
        std::string abbr;
    };
    std::vector<Type> types;
    std::vector<std::pair<int64_t, uint8_t>> times;
    std::string footer;

    std::string Bytes() const {
        std::string out = Block({types.front()}, {}, 4);
        return out + Block(types, times, 8) + '\n' + footer + '\n';
    }

private:
    static void Put(std::string& out, int64_t v, size_t width) {
        for (size_t i = width; i-- > 0;) {
            out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
        }
    }
    static std::string Block(const std::vector<Type>& types,
                             const std::vector<std::pair<int64_t, uint8_t>>& times, size_t width) {
        std::string chars;
        std::string records;
        for (const Type& type : types) {
            Put(records, type.offset, 4);
            records += static_cast<char>(type.dst ? 1 : 0);
            records += static_cast<char>(chars.size());
            chars += type.abbr + '\0';
        }
        std::string out = "TZif2";
        out.append(15, '\0');
        for (size_t count :
             {size_t{0}, size_t{0}, size_t{0}, times.size(), types.size(), chars.size()}) {
            Put(out, static_cast<int64_t>(count), 4);
        }
        for (const auto& change : times) {
            Put(out, change.first, width);
        }
        for (const auto& change : times) {
            out += static_cast<char>(change.second);
        }
        return out + records + chars;
    }
};

// Zone files that the pinned data has no example of, against localtime_r reading the same file:
// a footer without daylight time that differs from the last change's type, daylight rules that
// take over long before 2037 (their cycle ends before 2439), and an empty footer. (Not at the last
// change itself, where such a footer contradicts the change: the reader keeps the change's type
// there and the C library takes the footer's. Nor a file without changes: the C library then
// ignores its footer.)
TEST_F(ExactZoneTest, AgreesWithTheCLibraryOnZoneFilesOfItsOwn) {
    const ZoneFile::Type lmt{3600, false, "LMT"}, std{7200, false, "STD"}, dst{10800, true, "DST"};
    const int64_t t1980 = Utc(1980, 6, 1, 1800), t1990 = Utc(1990, 4, 1, 1800);
    struct Case {
        const char* what;
        ZoneFile file;
    };
    const Case cases[] = {
        {"footer without daylight time, another type", {{lmt, std}, {{t1980, 1}}, "<+0430>-4:30"}},
        {"daylight rule after 1990",
         {{lmt, std, dst}, {{t1980, 1}, {t1990, 2}}, "STD-2DST,M3.5.0,M10.5.0/3"}},
        {"southern daylight rule after 1990",
         {{lmt, std, dst}, {{t1980, 1}, {t1990, 1}}, "STD-2DST,M10.1.0,M4.1.0/3"}},
        {"an empty footer", {{lmt, std}, {{t1980, 1}}, ""}},
    };
    for (const Case& c : cases) {
        QuarnTest::ScratchDir dir;
        const ScopedEnv tzdir("TZDIR", dir.Path());
        dir.Write("Zone", c.file.Bytes());
        const ScopedEnv tz("TZ", dir / "Zone");
        const auto zone = Quarn::ExactZone::Load("Zone");
        ASSERT_TRUE(zone) << c.what << ": " << zone.error().message;
        for (int y : {1979, 1980, 1990, 1991, 2037, 2038, 2439, 2440}) {
            EXPECT_EQ(HourlyMismatch(*zone, y, y), "") << c.what;
        }
    }
}

// Every change of every zone in 1970-2037, a second either side and on it; every hour of every
// 16th zone in those years; and every hour of a few years that only the footer rule describes
// (2038, the years where the unrolled 400-year cycle ends and begins again, 2999) for every 8th
// zone. The sweep of every hour of every zone is DISABLED_EveryHourOfEveryZone, which CTest runs
// as a test of its own in builds without a sanitizer (some 270 million comparisons).
TEST_F(ExactZoneTest, AgreesWithTheCLibraryAtEveryChange) {
    size_t index = 0;
    ForEveryZone([&](const Quarn::ExactZone& zone) -> std::string {
        Quarn::Impl::Tzif::ZoneData data;
        if (!Quarn::Impl::Tzif::ReadZoneFile(QuarnTest::PinnedZoneDir() + "/" + zone.Name(),
                                             data)) {
            return zone.Name() + ": unreadable";
        }
        for (const auto& change : data.TransitionsBetween(Utc(1970, 1, 1), Utc(2038, 1, 1))) {
            for (int64_t t : {change.nAt - 1, change.nAt, change.nAt + 1}) {
                if (std::string m = Mismatch(zone, t); !m.empty()) {
                    return m;
                }
            }
        }
        const size_t i = index++;
        if (i % 16 == 0) {
            if (std::string m = HourlyMismatch(zone, 1970, 2037); !m.empty()) {
                return m;
            }
        }
        if (i % 8 == 0) {
            for (int y : {2038, 2438, 2439, 2440, 2999}) {
                if (std::string m = HourlyMismatch(zone, y, y); !m.empty()) {
                    return m;
                }
            }
        }
        return "";
    });
}

TEST_F(ExactZoneTest, DISABLED_EveryHourOfEveryZone) {
    ForEveryZone([](const Quarn::ExactZone& zone) { return HourlyMismatch(zone, 1970, 2037); });
}

// Civil times in gaps and overlaps, in both hemispheres, with a negative daylight saving
// (Dublin's winter time), in the years of the footer rule and beyond the unrolled cycle.
TEST_F(ExactZoneTest, CivilTimesInGapsAndOverlaps) {
    struct Case {
        const char* zone;
        local_seconds civil;
        Kind kind;
        int64_t pre, trans, post;
    };
    const Case cases[] = {
        // New York: 02:30 skipped on 14 March 2021, 01:30 repeated on 7 November 2021.
        {"America/New_York", Civil(2021, 3, 14, 2, 30), Kind::Skipped,
         Utc(2021, 3, 14, 7 * kHour + 1800), Utc(2021, 3, 14, 7 * kHour),
         Utc(2021, 3, 14, 6 * kHour + 1800)},
        {"America/New_York", Civil(2021, 11, 7, 1, 30), Kind::Repeated,
         Utc(2021, 11, 7, 5 * kHour + 1800), Utc(2021, 11, 7, 6 * kHour),
         Utc(2021, 11, 7, 6 * kHour + 1800)},
        {"America/New_York", Civil(2021, 7, 1, 12), Kind::Unique, Utc(2021, 7, 1, 16 * kHour),
         Utc(2021, 7, 1, 16 * kHour), Utc(2021, 7, 1, 16 * kHour)},
        // The first seconds of the gap and of the overlap.
        {"America/New_York", Civil(2021, 3, 14, 2), Kind::Skipped, Utc(2021, 3, 14, 7 * kHour),
         Utc(2021, 3, 14, 7 * kHour), Utc(2021, 3, 14, 6 * kHour)},
        {"America/New_York", Civil(2021, 11, 7, 1), Kind::Repeated, Utc(2021, 11, 7, 5 * kHour),
         Utc(2021, 11, 7, 6 * kHour), Utc(2021, 11, 7, 6 * kHour)},
        // The first second after a gap and the first after an overlap.
        {"America/New_York", Civil(2021, 3, 14, 3), Kind::Unique, Utc(2021, 3, 14, 7 * kHour),
         Utc(2021, 3, 14, 7 * kHour), Utc(2021, 3, 14, 7 * kHour)},
        {"America/New_York", Civil(2021, 11, 7, 2), Kind::Unique, Utc(2021, 11, 7, 7 * kHour),
         Utc(2021, 11, 7, 7 * kHour), Utc(2021, 11, 7, 7 * kHour)},
        // The footer rule (2050) and a year beyond the cycle that the table unrolls (2500).
        {"America/New_York", Civil(2050, 3, 13, 2, 30), Kind::Skipped,
         Utc(2050, 3, 13, 7 * kHour + 1800), Utc(2050, 3, 13, 7 * kHour),
         Utc(2050, 3, 13, 6 * kHour + 1800)},
        {"America/New_York", Civil(2500, 11, 7, 1, 30), Kind::Repeated,
         Utc(2500, 11, 7, 5 * kHour + 1800), Utc(2500, 11, 7, 6 * kHour),
         Utc(2500, 11, 7, 6 * kHour + 1800)},
        // Sydney: 02:30 skipped on 3 October 2021 (+10 to +11), 02:30 repeated on 4 April 2021.
        {"Australia/Sydney", Civil(2021, 10, 3, 2, 30), Kind::Skipped,
         Utc(2021, 10, 2, 16 * kHour + 1800), Utc(2021, 10, 2, 16 * kHour),
         Utc(2021, 10, 2, 15 * kHour + 1800)},
        {"Australia/Sydney", Civil(2021, 4, 4, 2, 30), Kind::Repeated,
         Utc(2021, 4, 3, 15 * kHour + 1800), Utc(2021, 4, 3, 16 * kHour),
         Utc(2021, 4, 3, 16 * kHour + 1800)},
        // Almaty's standard offset from +06 to +05 at 00:00 on 1 March 2024: 23:30 repeated.
        {"Asia/Almaty", Civil(2024, 2, 29, 23, 30), Kind::Repeated,
         Utc(2024, 2, 29, 17 * kHour + 1800), Utc(2024, 2, 29, 18 * kHour),
         Utc(2024, 2, 29, 18 * kHour + 1800)},
        // A civil time before 1970 and one before the zone's first change.
        {"Europe/Berlin", Civil(1960, 6, 1, 12), Kind::Unique, Utc(1960, 6, 1, 11 * kHour),
         Utc(1960, 6, 1, 11 * kHour), Utc(1960, 6, 1, 11 * kHour)},
        {"Europe/Berlin", Civil(1800, 1, 1, 0, 53), Kind::Unique, Utc(1800, 1, 1, -28),
         Utc(1800, 1, 1, -28), Utc(1800, 1, 1, -28)},
    };
    for (const Case& c : cases) {
        const auto zone = Quarn::ExactZone::Load(c.zone);
        ASSERT_TRUE(zone) << c.zone;
        const Quarn::ExactZone::Civil got = zone->ToUtc(c.civil);
        const std::string what =
            std::string(c.zone) + " " + std::to_string(c.civil.time_since_epoch().count());
        EXPECT_EQ(got.kind, c.kind) << what;
        EXPECT_EQ(got.pre, At(c.pre)) << what;
        EXPECT_EQ(got.trans, At(c.trans)) << what;
        EXPECT_EQ(got.post, At(c.post)) << what;
    }
}

// The civil fields of a local time, with a negative time and one at the end of a day.
TEST_F(ExactZoneTest, CivilFields) {
    struct Case {
        const char* zone;
        int64_t utc;
        year_month_day date;
        int64_t secondsOfDay;
    };
    const Case cases[] = {
        {"Asia/Tokyo", Utc(2024, 12, 31, 15 * kHour), 2025y / 1 / 1, 0},
        {"America/Los_Angeles", Utc(1969, 12, 31, 12 * kHour + 5), 1969y / 12 / 31, 4 * kHour + 5},
        {"America/Los_Angeles", Utc(2024, 3, 1, 7 * kHour + 59 * 60 + 59), 2024y / 2 / 29,
         23 * kHour + 59 * 60 + 59},
    };
    for (const Case& c : cases) {
        const auto zone = Quarn::ExactZone::Load(c.zone);
        ASSERT_TRUE(zone) << c.zone;
        const Quarn::ExactZone::Local local = zone->ToLocal(At(c.utc));
        EXPECT_EQ(local.Date(), c.date) << c.zone;
        EXPECT_EQ(local.TimeOfDay().to_duration(), seconds{c.secondsOfDay}) << c.zone;
    }
}

TEST_F(ExactZoneTest, LoadErrors) {
    QuarnTest::ScratchDir dir;
    dir.Write("Bad", "TZif2 but nothing after it");
    std::ofstream(dir / "Empty").close();
    const ScopedEnv tzdir("TZDIR", dir.Path());
    struct Case {
        std::string name;
        int code;
    };
    const Case cases[] = {
        {"", EINVAL},
        {"/etc/localtime", EINVAL},
        {"..", EINVAL},
        {"../tzdata/UTC", EINVAL},
        {"Europe/../../x", EINVAL},
        {std::string("Bad\0x", 5), EINVAL},
        {"Bad", EINVAL},
        {"Empty", EINVAL},
        {".", EINVAL},  // the directory itself
        {"Nowhere", ENOENT},
        {"Europe/Berlin", ENOENT},  // not in this TZDIR
    };
    for (const Case& c : cases) {
        const auto zone = Quarn::ExactZone::Load(c.name);
        ASSERT_FALSE(zone) << c.name;
        EXPECT_EQ(zone.error().code, c.code) << c.name;
        EXPECT_FALSE(zone.error().message.empty());
    }
}

TEST_F(ExactZoneTest, LoadFollowsTzdirAndKeepsTheName) {
    const auto berlin = Quarn::ExactZone::Load("Europe/Berlin");
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->Name(), "Europe/Berlin");
    EXPECT_EQ(berlin->ToLocal(At(Utc(2024, 7, 1))).abbreviation, "CEST");
    // A zone of a tree of its own, with the pinned data's Tokyo file under another name.
    QuarnTest::ScratchDir dir;
    std::ifstream tokyo(QuarnTest::PinnedZoneDir() + "/Asia/Tokyo", std::ios::binary);
    std::ostringstream image;
    image << tokyo.rdbuf();
    dir.Write("Here", image.str());
    const ScopedEnv tzdir("TZDIR", dir.Path());
    const auto here = Quarn::ExactZone::Load("Here");
    ASSERT_TRUE(here) << here.error().message;
    EXPECT_EQ(here->ToLocal(At(0)).offset, 9h);
}

TEST_F(ExactZoneTest, DefaultIsUtc) {
    const Quarn::ExactZone utc;
    for (int64_t t : {int64_t{0}, Utc(2024, 6, 1), Utc(1600, 1, 1)}) {
        const auto local = utc.ToLocal(At(t));
        EXPECT_EQ(local.offset, 0s);
        EXPECT_FALSE(local.dst);
        EXPECT_EQ(local.abbreviation, "UTC");
        EXPECT_EQ(utc.ToUtc(local.time).pre, At(t));
    }
}

// The ends of the time points' range neither overflow nor fall outside the zone's offsets: the
// civil time saturates, and a rule's cycle is found from either end.
TEST_F(ExactZoneTest, EndsOfTheRange) {
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* tz;
        int64_t t;
        int64_t offsets[2];  // either
    };
    const Case cases[] = {
        {"America/New_York", kMax, {-5 * kHour, -4 * kHour}},
        {"America/New_York", kMin, {-(4 * kHour + 56 * 60 + 2), -(4 * kHour + 56 * 60 + 2)}},
        {"Asia/Tokyo", kMax, {9 * kHour, 9 * kHour}},
        {"EST5EDT,M3.2.0,M11.1.0", kMax, {-5 * kHour, -4 * kHour}},
        {"EST5EDT,M3.2.0,M11.1.0", kMin, {-5 * kHour, -4 * kHour}},
    };
    for (const Case& c : cases) {
        const ScopedEnv tz("TZ", c.tz);
        const Quarn::ExactZone zone = Quarn::ExactZone::Current();
        const Quarn::ExactZone::Local local = zone.ToLocal(At(c.t));
        EXPECT_TRUE(local.offset.count() == c.offsets[0] || local.offset.count() == c.offsets[1])
            << c.tz << " at " << c.t << ": " << local.offset.count();
        const Quarn::ExactZone::Civil back = zone.ToUtc(local_seconds{seconds{c.t}});
        EXPECT_LE(back.post - back.pre, hours{1}) << c.tz;
    }
}

// The process's zone, by id, by path and by POSIX rule, against localtime_r under the same TZ.
TEST_F(ExactZoneTest, CurrentFollowsTz) {
    struct Case {
        std::string tz;
        std::string name;
    };
    const Case cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":Australia/Sydney", "Australia/Sydney"},
        {QuarnTest::PinnedZoneDir() + "/America/Santiago", "America/Santiago"},
        {"EST5EDT,M3.2.0,M11.1.0", ""},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", ""},
    };
    for (const Case& c : cases) {
        const ScopedEnv tz("TZ", c.tz);
        const Quarn::ExactZone zone = Quarn::ExactZone::Current();
        EXPECT_EQ(zone.Name(), c.name) << c.tz;
        for (int y : {1970, 2024, 2439, 2800}) {
            EXPECT_EQ(HourlyMismatch(zone, y, y), "") << c.tz;
        }
    }
}

// A zone of a POSIX rule alone keeps the rule before 1970 as well. (The C library does not: it
// computes a rule's changes of any year before 1970 as if in 1970, and so keeps standard time
// all year in the north and daylight time all year in the south.)
TEST_F(ExactZoneTest, RuleAloneHoldsBefore1970) {
    struct Case {
        const char* tz;
        int64_t utc;
        int64_t offset;
    };
    const Case cases[] = {
        // 11 March 1900 is the second Sunday: 02:00 EST is 07:00 UTC.
        {"EST5EDT,M3.2.0,M11.1.0", Utc(1900, 3, 11, 7 * kHour - 1), -5 * kHour},
        {"EST5EDT,M3.2.0,M11.1.0", Utc(1900, 3, 11, 7 * kHour), -4 * kHour},
        {"EST5EDT,M3.2.0,M11.1.0", Utc(1, 7, 1), -4 * kHour},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", Utc(1969, 6, 1), 10 * kHour + 1800},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", Utc(1969, 12, 1), 11 * kHour},
        {"Nowhere/Nothing", Utc(1969, 12, 1), 0},  // neither a file nor a rule: UTC
    };
    for (const Case& c : cases) {
        const ScopedEnv tz("TZ", c.tz);
        EXPECT_EQ(Quarn::ExactZone::Current().ToLocal(At(c.utc)).offset, seconds{c.offset})
            << c.tz << " at " << c.utc;
    }
}

// The Windows-model twin on the same UTC times: AdjustTimeZone with a zone's record and the
// exact zone of the record's representative id agree where the model holds the zone's rules
// (2024-2030 in New York, Berlin and Sydney), and the exact zone alone follows Almaty's change of
// standard offset in March 2024.
TEST_F(ExactZoneTest, AgreesWithTheWindowsModelWhereItHolds) {
    std::deque<Quarn::TimeZone*> list;
    ASSERT_EQ(Quarn::GetTimeZoneList(list), 1);
    const auto record = [&](const std::wstring& name) {
        for (const Quarn::TimeZone* tz : list) {
            if (name == tz->szName) {
                return *tz;
            }
        }
        ADD_FAILURE() << "no zone record";
        return Quarn::TimeZone{};
    };
    struct Case {
        std::wstring record;
        const char* id;
    };
    const Case cases[] = {{L"Eastern Standard Time", "America/New_York"},
                          {L"W. Europe Standard Time", "Europe/Berlin"},
                          {L"AUS Eastern Standard Time", "Australia/Sydney"}};
    for (const Case& c : cases) {
        const Quarn::TimeZone tz = record(c.record);
        const auto zone = Quarn::ExactZone::Load(c.id);
        ASSERT_TRUE(zone) << c.id;
        for (int64_t t = Utc(2024, 1, 1); t < Utc(2031, 1, 1); t += kHour) {
            long long local = 0;
            ASSERT_EQ(Quarn::AdjustTimeZone(local, t * 1000 + kMs1601To1970, tz), 1);
            const int64_t exact = zone->ToLocal(At(t)).time.time_since_epoch().count();
            ASSERT_EQ((local - kMs1601To1970) / 1000, exact) << c.id << " at " << t;
        }
    }
    const Quarn::TimeZone almatyRecord = record(L"Central Asia Standard Time");
    const auto almaty = Quarn::ExactZone::Load("Asia/Almaty");
    ASSERT_TRUE(almaty);
    const int64_t before = Utc(2024, 2, 1);
    long long local = 0;
    ASSERT_EQ(Quarn::AdjustTimeZone(local, before * 1000 + kMs1601To1970, almatyRecord), 1);
    EXPECT_EQ((local - kMs1601To1970) / 1000 - before, 5 * kHour);  // the model: +05 all along
    EXPECT_EQ(almaty->ToLocal(At(before)).offset, 6h);
    EXPECT_EQ(almaty->ToLocal(At(Utc(2024, 4, 1))).offset, 5h);
    Quarn::ClearTimeZoneList(list);
}

}  // namespace
