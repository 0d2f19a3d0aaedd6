#pragma once

// The process's time zone as the C library finds it: the TZ variable, else /etc/localtime and
// /etc/timezone. Internal to the library.

#include <string>

#include "timezone_tzif.h"

namespace Quarn::Impl {

/// The process's zone data and its IANA id (empty for a POSIX rule or an unnamed copy).
struct ProcessZone {
    Tzif::ZoneData data;
    std::string strId;
};

/// The directory of the compiled zone files: TZDIR when set, else /usr/share/zoneinfo.
std::string ZoneInfoDir();

/// The zone of a process without TZ, from the system's files (/etc/localtime and /etc/timezone):
/// `localtime`, named by its link target or else by the first line of `timezoneFile`; or the zone
/// that `timezoneFile` names when `localtime` cannot be read; else UTC.
ProcessZone SystemDefaultZone(const std::string& localtime, const std::string& timezoneFile);

/// The process's zone. TZ unset: `SystemDefaultZone` of /etc/localtime and /etc/timezone. TZ
/// empty or ":": UTC. TZ ":id", "id" or an absolute path: that file (an id is looked up in
/// `ZoneInfoDir()`); when there is none, TZ as a POSIX rule. Anything unreadable gives UTC, as the
/// C library does.
ProcessZone ResolveProcessZone();

}  // namespace Quarn::Impl
