#pragma once

// The moment inside the current-zone caches that their tests cannot reach from outside: between
// a cache's reading of the zone variables and its reading of the zone, where another thread may
// change TZ. Internal to the library; a helper process of the tests, linked with the library's
// objects, changes the environment there.

namespace Quarn::Impl::ZoneSeam {

inline void NoChange() {}

/// Called by a current-zone cache that missed, after it has read TZ and TZDIR and before it
/// reads the zone.
inline void (*beforeZoneRead)() = NoChange;

}  // namespace Quarn::Impl::ZoneSeam
