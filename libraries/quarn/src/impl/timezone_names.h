#pragma once

// Names of the zone records and of their keys. Internal to the library.

#include <algorithm>
#include <string>

namespace Quarn::Impl {

/// The suffix that names a zone key's per-year key: "Zone" + kDynamicDst is "Zone\Dynamic DST".
inline const std::wstring kDynamicDst = L"\\Dynamic DST";

/// Copies `text` into a 32-character name field, cut to 31 characters and terminated.
inline void CopyName(wchar_t (&field)[32], const std::wstring& text) {
    const size_t n = std::min<size_t>(text.size(), 31);
    std::copy_n(text.begin(), n, field);
    std::fill(field + n, field + 32, L'\0');
}

/// The daylight-time name of a Windows zone key: its first "Standard" replaced by "Daylight".
inline std::wstring DaylightNameOf(const std::wstring& key) {
    std::wstring name = key;
    const size_t at = name.find(L"Standard");
    if (at != std::wstring::npos) {
        name.replace(at, 8, L"Daylight");
    }
    return name;
}

}  // namespace Quarn::Impl
