// Tzif::ParsePosixRule on arbitrary text. A rule that parses holds names of three characters or
// more and offsets, days and times within the grammar's limits. Its change times are computed for
// years around 1970, 2038 and 2100, and the zone of the rule alone lists changes between 1999 and
// 2041 that ascend, change the type and agree with TypeAt just before and at each one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "timezone_posix.h"
#include "timezone_tzif.h"

namespace {

using Quarn::Impl::Tzif::LocalType;
using Quarn::Impl::Tzif::RuleDate;

// Offsets within 24:59:59 either side; a daylight offset that the rule leaves out lies an hour
// east of the standard offset.
constexpr std::int32_t kMaxOffset = 24 * 3600 + 59 * 60 + 59;
constexpr std::int32_t kMaxRuleTime = 167 * 3600 + 59 * 60 + 59;

bool SameType(const LocalType& a, const LocalType& b) {
    return a.nOffset == b.nOffset && a.bDst == b.bDst && a.strAbbr == b.strAbbr;
}

void CheckType(const LocalType& type, std::int32_t maxEast) {
    if (type.strAbbr.size() < 3 || type.nOffset < -kMaxOffset || type.nOffset > maxEast) {
        std::abort();
    }
}

void CheckDate(const RuleDate& date) {
    bool ok = date.nTime >= -kMaxRuleTime && date.nTime <= kMaxRuleTime;
    switch (date.nKind) {
        case RuleDate::kJulianNoLeap:
            ok = ok && date.nDay >= 1 && date.nDay <= 365;
            break;
        case RuleDate::kDayOfYear:
            ok = ok && date.nDay >= 0 && date.nDay <= 365;
            break;
        case RuleDate::kMonthWeekDay:
            ok = ok && date.nMonth >= 1 && date.nMonth <= 12 && date.nWeek >= 1 &&
                 date.nWeek <= 5 && date.nDay >= 0 && date.nDay <= 6;
            break;
    }
    if (!ok) {
        std::abort();
    }
}

// 1999-01-01 and 2041-01-01.
constexpr std::int64_t kFrom = 915148800;
constexpr std::int64_t kTo = 2240611200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    Quarn::Impl::Tzif::PosixRule rule;
    if (!Quarn::Impl::Tzif::ParsePosixRule(text, rule)) {
        return 0;
    }
    CheckType(rule.std, kMaxOffset);
    if (rule.bHasDst) {
        CheckType(rule.dst, kMaxOffset + 3600);
        CheckDate(rule.start);
        CheckDate(rule.end);
        for (const int year : {1969, 1970, 2037, 2038, 2100}) {
            Quarn::Impl::Tzif::RuleChangeTime(rule.start, year, rule.std.nOffset);
            Quarn::Impl::Tzif::RuleChangeTime(rule.end, year, rule.dst.nOffset);
        }
    }

    const Quarn::Impl::Tzif::ZoneData zone = Quarn::Impl::Tzif::ZoneDataFromRule(rule);
    const std::vector<Quarn::Impl::Tzif::Transition> changes = zone.TransitionsBetween(kFrom, kTo);
    if (!rule.bHasDst && !changes.empty()) {
        std::abort();
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Quarn::Impl::Tzif::Transition& change = changes[i];
        if (change.nAt < kFrom || change.nAt >= kTo || SameType(change.before, change.after)) {
            std::abort();
        }
        if (i > 0 && changes[i - 1].nAt >= change.nAt) {
            std::abort();
        }
        if (!SameType(zone.TypeAt(change.nAt - 1), change.before) ||
            !SameType(zone.TypeAt(change.nAt), change.after)) {
            std::abort();
        }
    }
    return 0;
}
