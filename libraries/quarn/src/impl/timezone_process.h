#pragma once

// The process's time zone as the C library finds it: the TZ variable, else /etc/localtime and
// /etc/timezone. Internal to the library.

#include <optional>
#include <string>

#include "timezone_tzif.h"

namespace Quarn::Impl {

/// The variables that decide the process's zone, TZ and TZDIR, each unset or its text, as read
/// at one moment.
struct ZoneEnv {
    std::optional<std::string> tz;
    std::optional<std::string> tzdir;

    /// Reads both variables as they are now, into the storage this object already has.
    void Read();
    bool operator==(const ZoneEnv&) const = default;
};

/// The zone variables that the zone look-ups of this thread use: those of the innermost
/// `ZoneEnvPin` alive on it, else the environment as it is now.
ZoneEnv CurrentZoneEnv();

/// While it lives, makes the zone look-ups of this thread use `env` instead of the environment,
/// so that a zone read through the system source and the values it is kept under come from one
/// reading of the variables.
class ZoneEnvPin {
public:
    explicit ZoneEnvPin(const ZoneEnv& env);
    ~ZoneEnvPin();
    ZoneEnvPin(const ZoneEnvPin&) = delete;
    ZoneEnvPin& operator=(const ZoneEnvPin&) = delete;

private:
    const ZoneEnv* m_pOuter;
};

/// The process's zone data and its IANA id (empty for a POSIX rule or an unnamed copy).
struct ProcessZone {
    Tzif::ZoneData data;
    std::string strId;
};

/// The directory of the compiled zone files: TZDIR when set and not empty, else
/// /usr/share/zoneinfo.
std::string ZoneInfoDir(const ZoneEnv& env);

/// The zone of a process without TZ, from the system's files (/etc/localtime and /etc/timezone):
/// `localtime`, named by its link target or else by the first line of `timezoneFile`; or the zone
/// that `timezoneFile` names when `localtime` cannot be read; else UTC. Zone ids are looked up in
/// and paths named relative to `zoneInfoDir`.
ProcessZone SystemDefaultZone(const std::string& localtime, const std::string& timezoneFile,
                              const std::string& zoneInfoDir);

/// The process's zone under `env`. TZ unset: `SystemDefaultZone` of /etc/localtime and
/// /etc/timezone. TZ empty or ":": UTC. TZ ":id", "id" or an absolute path: that file (an id is
/// looked up in `ZoneInfoDir(env)`); when there is none, TZ as a POSIX rule. Anything unreadable
/// gives UTC, as the C library does.
ProcessZone ResolveProcessZone(const ZoneEnv& env);

}  // namespace Quarn::Impl
