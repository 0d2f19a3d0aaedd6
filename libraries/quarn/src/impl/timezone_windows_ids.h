#pragma once

// The mapping between Windows zone ids and IANA zone ids, from ICU's copy of the CLDR table.
// Internal to the library.

#include <string>
#include <vector>

namespace Quarn::Impl::TzWindows {

/// One Windows zone: its id and the IANA id of its representative zone (region "001").
struct WindowsZone {
    std::wstring strWindowsId;
    std::string strIanaId;
};

/// Every Windows zone that ICU knows, sorted by id as the registry lists its keys.
std::vector<WindowsZone> AllWindowsZones();

/// The IANA id of the representative zone (region "001") of a Windows id; empty when ICU knows no
/// such Windows id. Cheaper than `AllWindowsZones` for one zone.
std::string RepresentativeIdFor(const std::wstring& windowsId);

/// The Windows id of an IANA id (aliases allowed); empty when there is none.
std::wstring WindowsIdFor(const std::string& ianaId);

/// The IANA ids equivalent to `ianaId` (itself first), for finding a file that exists.
std::vector<std::string> EquivalentIds(const std::string& ianaId);

}  // namespace Quarn::Impl::TzWindows
