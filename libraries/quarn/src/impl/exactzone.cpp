// The exact zone: a zone file's transitions, with its footer rule unrolled over one 400-year cycle
// of the Gregorian calendar, after which the rule's changes repeat to the second.

#include "quarn/exactzone.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "timezone_process.h"
#include "timezone_tzif.h"

namespace Quarn {

namespace {

using namespace std::chrono;
using Impl::Tzif::LocalType;
using Impl::Tzif::ZoneData;

constexpr int64_t kCycle = int64_t{146097} * 86400;  // 400 Gregorian years
constexpr int64_t kYear = int64_t{366} * 86400;
constexpr int kLastRuleYear = 30000;  // a cycle from then on still fits std::chrono::year

int64_t YearStart(int y) {
    return sys_days{year{y} / January / 1}.time_since_epoch().count() * 86400;
}

int YearOf(int64_t t) {
    return static_cast<int>(year_month_day{floor<days>(sys_seconds{seconds{t}})}.year());
}

int64_t AddClamped(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

}  // namespace

/// The changes of local time type, ascending, each with the civil time it begins; types[0] is in
/// force before the first. Where the footer rule has daylight time, the table holds its changes
/// through the cycle [cycleStart, cycleStart + kCycle) and a year beyond, and a time at or after
/// the cycle's end (or before its start, for a zone of the rule alone) is looked up at its
/// place in the cycle.
struct ExactZone::Data {
    std::string name;
    std::vector<LocalType> types;
    std::vector<int64_t> times;   ///< UTC
    std::vector<int64_t> civil;   ///< the civil time that each change begins
    std::vector<uint16_t> after;  ///< the type index after each change
    bool bCycles = false;
    bool bRuleOnly = false;  ///< no transitions: the rule also holds before the cycle
    int64_t cycleStart = 0;

    /// The number of whole cycles to take from `t` (negative: to add) to bring it into the
    /// unrolled cycle; 0 where the table holds `t` as it is.
    int64_t CyclesOut(int64_t t) const {
        if (!bCycles) {
            return 0;
        }
        if (t >= cycleStart + kCycle) {
            return static_cast<int64_t>(static_cast<uint64_t>(t - cycleStart) / kCycle);
        }
        if (bRuleOnly && t < cycleStart) {
            // Unsigned: the distance may exceed int64_t's range.
            const uint64_t below = static_cast<uint64_t>(cycleStart) - static_cast<uint64_t>(t);
            return -static_cast<int64_t>((below + kCycle - 1) / kCycle);
        }
        return 0;
    }

    static int64_t Shift(int64_t t, int64_t cycles) {
        return static_cast<int64_t>(static_cast<uint64_t>(t) -
                                    static_cast<uint64_t>(cycles) * static_cast<uint64_t>(kCycle));
    }

    const LocalType& Before(size_t i) const { return types[i == 0 ? 0 : after[i - 1]]; }

    const LocalType& TypeAt(int64_t t) const {
        const int64_t inTable = Shift(t, CyclesOut(t));
        const size_t next = static_cast<size_t>(
            std::upper_bound(times.begin(), times.end(), inTable) - times.begin());
        return Before(next);
    }

    uint16_t IndexOf(const LocalType& type) {
        const auto found = std::find(types.begin(), types.end(), type);
        if (found != types.end()) {
            return static_cast<uint16_t>(found - types.begin());
        }
        types.push_back(type);
        return static_cast<uint16_t>(types.size() - 1);
    }

    void Add(int64_t at, const LocalType& type) {
        const uint16_t index = IndexOf(type);
        times.push_back(at);
        civil.push_back(AddClamped(at, type.nOffset));
        after.push_back(index);
    }

    /// The footer's changes after the file's last transition, through the unrolled cycle. A
    /// file whose transitions run past the years that the calendar's types hold keeps them only.
    void AddRule(const ZoneData& zone) {
        bRuleOnly = zone.lstTimes.empty();
        if (!bRuleOnly && zone.lstTimes.back() >= YearStart(kLastRuleYear)) {
            return;
        }
        // The cycle begins two years on, so that every change of its first year is in the table.
        const int64_t from =
            bRuleOnly ? YearStart(1968) : std::max(zone.lstTimes.back() + 1, YearStart(1000));
        cycleStart = YearStart(YearOf(from) + 2);
        for (const auto& change : zone.TransitionsBetween(from, cycleStart + kCycle + kYear)) {
            Add(change.nAt, change.after);
        }
        bCycles = true;
    }

    explicit Data(const ZoneData& zone, std::string id) : name(std::move(id)) {
        types.push_back(zone.lstTypes.front());
        for (size_t i = 0; i < zone.lstTimes.size(); ++i) {
            Add(zone.lstTimes[i], zone.lstTypes[zone.lstIndex[i]]);
        }
        if (!zone.bHasFooter) {
            return;
        }
        if (zone.footer.bHasDst) {
            AddRule(zone);
        } else if (zone.lstTimes.empty()) {
            types[0] = zone.footer.std;
        } else if (IndexOf(zone.footer.std) != after.back()) {
            Add(zone.lstTimes.back() + 1, zone.footer.std);
        }
    }
};

year_month_day ExactZone::Local::Date() const {
    return year_month_day{floor<days>(time)};
}

hh_mm_ss<seconds> ExactZone::Local::TimeOfDay() const {
    return hh_mm_ss<seconds>{time - floor<days>(time)};
}

ExactZone::ExactZone() {
    static const std::shared_ptr<const Data> utc = [] {
        ZoneData zone;
        zone.lstTypes.push_back({0, false, "UTC"});
        return std::make_shared<const Data>(zone, "UTC");
    }();
    m_data = utc;
}

ExactZone::ExactZone(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}

Expected<ExactZone> ExactZone::Load(std::string_view name) {
    const bool upward = name == ".." || name.starts_with("../") || name.ends_with("/..") ||
                        name.find("/../") != std::string_view::npos;
    if (name.empty() || name.front() == '/' || upward ||
        name.find('\0') != std::string_view::npos) {
        return Error{EINVAL, "not a zone id: \"" + std::string(name) + "\""};
    }
    const std::string path = Impl::ZoneInfoDir(Impl::CurrentZoneEnv()) + "/" + std::string(name);
    ZoneData zone;
    if (!Impl::Tzif::ReadZoneFile(path, zone)) {
        struct stat st {};
        const int code = stat(path.c_str(), &st) == 0 ? EINVAL : errno;
        return Error{code, "cannot read the zone file " + path + ": " + std::strerror(code)};
    }
    return ExactZone(std::make_shared<const Data>(zone, std::string(name)));
}

ExactZone ExactZone::Current() {
    Impl::ProcessZone zone = Impl::ResolveProcessZone(Impl::CurrentZoneEnv());
    return ExactZone(std::make_shared<const Data>(zone.data, std::move(zone.strId)));
}

const std::string& ExactZone::Name() const {
    return m_data->name;
}

ExactZone::Local ExactZone::ToLocal(sys_seconds utc) const {
    const int64_t t = utc.time_since_epoch().count();
    const LocalType& type = m_data->TypeAt(t);
    return {local_seconds{seconds{AddClamped(t, type.nOffset)}}, seconds{type.nOffset}, type.bDst,
            type.strAbbr};
}

ExactZone::Civil ExactZone::ToUtc(local_seconds local) const {
    const Data& d = *m_data;
    const int64_t cycles = d.CyclesOut(local.time_since_epoch().count());
    const int64_t civil = Data::Shift(local.time_since_epoch().count(), cycles);
    const auto utc = [&](int64_t t) { return sys_seconds{seconds{Data::Shift(t, -cycles)}}; };
    const auto read = [&](const LocalType& type) {
        return utc(AddClamped(civil, -int64_t{type.nOffset}));
    };
    // The first change whose civil time lies after `civil`: its gap may hold it, and the change
    // before it (whose type is in force) its overlap.
    const size_t next = static_cast<size_t>(
        std::upper_bound(d.civil.begin(), d.civil.end(), civil) - d.civil.begin());
    if (next < d.times.size()) {
        const LocalType& before = d.Before(next);
        if (civil >= AddClamped(d.times[next], before.nOffset)) {
            return {Civil::Kind::Skipped, read(before), utc(d.times[next]),
                    read(d.types[d.after[next]])};
        }
    }
    const LocalType& type = d.Before(next);
    if (next > 0) {
        const LocalType& earlier = d.Before(next - 1);
        if (civil < AddClamped(d.times[next - 1], earlier.nOffset)) {
            return {Civil::Kind::Repeated, read(earlier), utc(d.times[next - 1]), read(type)};
        }
    }
    const sys_seconds only = read(type);
    return {Civil::Kind::Unique, only, only, only};
}

}  // namespace Quarn
