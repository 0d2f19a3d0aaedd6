#pragma once

// Reader of the system's compiled time-zone files (TZif, versions 1 to 4), whose footer is a POSIX
// TZ rule (timezone_posix.h). Internal to the library. Times are seconds since 1970-01-01
// 00:00:00 UTC; offsets are seconds east of UTC.

#include <cstdint>
#include <string>
#include <vector>

#include "timezone_posix.h"

namespace Quarn::Impl::Tzif {

/// One change of local time type.
struct Transition {
    int64_t nAt = 0;  ///< UTC
    LocalType before;
    LocalType after;
};

/// The contents of a TZif file: the transitions, their types and the footer rule.
struct ZoneData {
    std::vector<int64_t> lstTimes;    ///< ascending transition times
    std::vector<uint8_t> lstIndex;    ///< type index per transition
    std::vector<LocalType> lstTypes;  ///< at least one
    bool bHasFooter = false;
    PosixRule footer;  ///< applies after the last transition when bHasFooter

    /// The local time type in force at UTC time `t`.
    LocalType TypeAt(int64_t t) const;
    /// Every change of local time type with `from` <= time < `to`, ascending.
    std::vector<Transition> TransitionsBetween(int64_t from, int64_t to) const;
    /// The rule that describes the zone from now on: the footer, or else the last type as a rule
    /// without daylight time.
    PosixRule CurrentRule() const;
};

/// Parses a TZif image. Returns false for a malformed or truncated image.
bool ParseZoneData(const unsigned char* data, size_t size, ZoneData& zone);

/// Reads and parses a TZif file. Returns false when it cannot be read or is malformed.
bool ReadZoneFile(const std::string& path, ZoneData& zone);

/// Builds zone data that consists of one POSIX rule only (the TZ=rule form).
ZoneData ZoneDataFromRule(const PosixRule& rule);

}  // namespace Quarn::Impl::Tzif
