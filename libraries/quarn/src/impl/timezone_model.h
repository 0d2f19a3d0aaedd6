#pragma once

// The Windows model of an IANA zone: bias, recurring rule and per-year rules derived from its
// TZif data. Internal to the library.

#include <map>

#include "quarn/timezone.h"
#include "timezone_tzif.h"

namespace Quarn::Impl {

/// First and last year for which per-year rules are derived.
constexpr int kFirstRuleYear = 2000;
constexpr int kLastRuleYear = 2037;

/// A zone in the Windows model: the "TZI" value and the per-year values by year.
struct ZoneModel {
    RegTzi tzi;
    std::map<int, RegTzi> lstYears;
};

/// Bias and recurring rule of a POSIX rule. A rule whose daylight offset lies below its standard
/// offset (negative daylight saving) is turned round, so that daylight time is the later time.
RegTzi RuleTzi(const Tzif::PosixRule& rule);

/// The zone's model: the recurring rule of its current rule, and a per-year rule for every year
/// 2000 .. 2037 whose real changes differ from it, and for the year after each such year.
ZoneModel BuildZoneModel(const Tzif::ZoneData& zone);

/// A zone record of a rule value: bias, biases and dates, kind 2 when it has daylight saving.
TimeZone ZoneOfTzi(const RegTzi& tzi);

/// Whether two rule values hold the same bias, biases and dates.
bool SameTzi(const RegTzi& a, const RegTzi& b);

}  // namespace Quarn::Impl
