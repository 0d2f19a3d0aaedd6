#pragma once

// The system source's zone keys as its zone models hold them, for the readers of its zones
// (`RegTimeZone`, `GetTimeZone`), which take them from there instead of through the source's
// registry-shaped values. Internal to the library.

#include <string>
#include <vector>

#include "quarn/timezone.h"
#include "timezone_model.h"

namespace Quarn::Impl {

/// A zone key of the system source: its name, representative IANA id, display text and model.
struct ZoneKey {
    std::wstring strKey;
    std::string strIanaId;
    std::wstring strDisplay;
    ZoneModel model;
};

/// The zone keys and current zone of a `SystemTimeZoneSource`.
class SystemZoneAccess {
public:
    /// `source` as a system source; null for any other source, a class derived from
    /// `SystemTimeZoneSource` included (it may answer otherwise than its keys).
    static const SystemTimeZoneSource* Of(const TimeZoneSource& source);
    /// The source's zone keys in key order, built on first use.
    static const std::vector<ZoneKey>& Keys(const SystemTimeZoneSource& source);
    /// The source's current zone (`GetCurrentZone`) and the zone key whose names it carries; null
    /// when it carries other names (its own abbreviations, or those of a zone set on the source).
    static const ZoneKey* CurrentZone(const SystemTimeZoneSource& source,
                                      TimeZoneInformation& info);
};

}  // namespace Quarn::Impl
