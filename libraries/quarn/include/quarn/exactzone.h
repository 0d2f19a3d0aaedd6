#pragma once

// A time zone by its own transitions: UTC to local time and back with std::chrono time points.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "quarn/expected.h"
#include "quarn/export.h"

namespace Quarn {

/// A time zone as its compiled zone file (TZif) describes it: every change of local time type
/// that the file lists, and beyond the last one the POSIX rule of its footer, as the C library's
/// `localtime_r` reads the same file.
///
/// The Windows-model records of timezone.h (`TimeZone`, `DynamicDst`) hold one bias, one
/// recurring daylight rule and per-year rules, and so cannot express a change of the standard
/// offset within a year (Asia/Almaty moved from +06 to +05 in March 2024; the records keep one
/// bias for every year) nor the history of a zone that no longer keeps daylight time (its
/// per-year rules count only while the recurring rule has daylight time, so its past daylight
/// periods read as standard time). An `ExactZone` converts by the transitions themselves and
/// keeps both.
///
/// A default-constructed zone is UTC. Copies are cheap and share the zone's data, which never
/// changes, so one zone may be used from several threads at once. Example:
/// @code
/// using namespace std::chrono;
/// auto zone = Quarn::ExactZone::Load("Europe/Berlin");
/// if (zone) {
///     const auto local = zone->ToLocal(floor<seconds>(system_clock::now()));
///     std::cout << local.Date() << ' ' << local.TimeOfDay() << ' ' << local.abbreviation;
/// }
/// @endcode
class QUARN_API ExactZone {
public:
    /// The local time at one instant.
    struct Local {
        /// The civil time: the UTC time plus `offset`.
        std::chrono::local_seconds time;
        /// The offset east of UTC.
        std::chrono::seconds offset{0};
        /// True in daylight time.
        bool dst = false;
        /// The abbreviation ("CEST", "+05"); it stays valid while a copy of the zone lives.
        std::string_view abbreviation;

        /// The civil date of `time` (within the years that `std::chrono::year` holds).
        [[nodiscard]] std::chrono::year_month_day Date() const;
        /// The civil time of day of `time`.
        [[nodiscard]] std::chrono::hh_mm_ss<std::chrono::seconds> TimeOfDay() const;
    };

    /// The UTC instants of one civil time.
    struct Civil {
        /// How many instants the civil time names.
        enum class Kind {
            Unique,    ///< one: `pre`, `trans` and `post` are equal
            Skipped,   ///< none: the civil time lies in the gap that a change opens
            Repeated,  ///< two: the civil time lies in the overlap that a change makes
        };
        /// Unique, skipped or repeated.
        Kind kind = Kind::Unique;
        /// The civil time read by the offset in force before the change (for a skipped time an
        /// instant after `trans`, for a repeated one the earlier of the two).
        std::chrono::sys_seconds pre;
        /// The change: the first instant of the offset after it.
        std::chrono::sys_seconds trans;
        /// The civil time read by the offset in force after the change (for a skipped time an
        /// instant before `trans`, for a repeated one the later of the two).
        std::chrono::sys_seconds post;
    };

    /// UTC.
    ExactZone();

    /// The zone of the IANA id `name` ("America/New_York"), read from the zone directory that the
    /// library uses: `$TZDIR` when it is set and not empty, else /usr/share/zoneinfo. Errors:
    /// EINVAL for a name that is empty, absolute, holds a ".." component or names no zone file
    /// (a directory, a malformed file), or the errno of a file that cannot be opened (ENOENT).
    [[nodiscard]] static Expected<ExactZone> Load(std::string_view name);

    /// The process's zone as the C library finds it: `TZ` (an id, a path or a POSIX rule), else
    /// /etc/localtime; UTC where none can be read. The files are read afresh at each call.
    [[nodiscard]] static ExactZone Current();

    /// The zone's IANA id ("UTC" for a default-constructed zone); empty for a zone of a POSIX
    /// rule and for the process's zone when no id names it.
    [[nodiscard]] const std::string& Name() const;

    /// The local time at the UTC time `utc`.
    [[nodiscard]] Local ToLocal(std::chrono::sys_seconds utc) const;

    /// The UTC instants of the civil time `local`: one, none (in a gap: `pre` and `post` read it
    /// by the offsets either side, `trans` is the change) or two (in an overlap: `pre` the
    /// earlier, `post` the later). A caller that wants one instant takes `pre`: in a gap, the
    /// civil time moved forward by the gap's length.
    [[nodiscard]] Civil ToUtc(std::chrono::local_seconds local) const;

private:
    struct Data;

    explicit ExactZone(std::shared_ptr<const Data> data);

    std::shared_ptr<const Data> m_data;
};

}  // namespace Quarn
