#pragma once

// Change tracking of the process-wide current zone. Internal to the library; defined by the
// platform's watch (timezone_watch_linux.cpp).

namespace Quarn::Impl {

/// A number that changes whenever the system's current zone may have changed, apart from a
/// change of the TZ variable: a `SetCurrentZone` of any system source, a change of
/// /etc/localtime or /etc/timezone. `watchEtc` asks for the files to be watched (only needed
/// while TZ is unset); where they cannot be watched, every call gives a new number.
unsigned long long SystemZoneGeneration(bool watchEtc);

/// Moves the number of `SystemZoneGeneration` on for a `SetCurrentZone` of a system source.
void NoteZoneSet();

}  // namespace Quarn::Impl
