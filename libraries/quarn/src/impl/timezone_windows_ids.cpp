// The mapping between Windows and IANA zone ids from ICU's copy of the CLDR table.

#include "timezone_windows_ids.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <set>
#include <utility>

namespace Quarn::Impl::TzWindows {

namespace {

// Zone ids are ASCII in both tables.
std::wstring Wide(const icu::UnicodeString& text) {
    std::wstring out;
    for (int32_t i = 0; i < text.length(); ++i) {
        // Copies one UTF-16 unit per character, which is enough only because the ids are ASCII.
        out.push_back(static_cast<wchar_t>(text[i]));
    }
    return out;
}

std::string Narrow(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString Unicode(const std::wstring& text) {
    icu::UnicodeString out;
    for (wchar_t c : text) {
        // The cast selects the code point overload of append, so each wchar_t counts as one whole
        // character.
        out.append(static_cast<UChar32>(c));
    }
    return out;
}

// Case-insensitive order of the registry's key enumeration.
bool RegistryLess(const WindowsZone& a, const WindowsZone& b) {
    return std::lexicographical_compare(
        a.strWindowsId.begin(), a.strWindowsId.end(), b.strWindowsId.begin(), b.strWindowsId.end(),
        [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
}

}  // namespace

// Goes from the canonical IANA ids to Windows ids and back to one representative each. Many IANA
// zones share a Windows id: Europe/Berlin and Europe/Rome both give "W. Europe Standard Time",
// which the set keeps once and which comes back as Europe/Berlin. If ICU cannot list its zones,
// the result is empty.
std::vector<WindowsZone> AllWindowsZones() {
    UErrorCode status = U_ZERO_ERROR;
    // The caller owns the enumeration. The null region and offset leave the list unfiltered.
    std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createTimeZoneIDEnumeration(
        UCAL_ZONE_TYPE_CANONICAL, nullptr, nullptr, status));
    if (U_FAILURE(status) || !ids) {
        return {};
    }
    std::set<std::wstring> windowsIds;
    while (const icu::UnicodeString* id = ids->snext(status)) {
        if (U_FAILURE(status)) {
            break;
        }
        // ICU functions do nothing when handed a failed status, so each id gets its own; otherwise
        // one failure would end the mapping for the ids after it.
        UErrorCode mapStatus = U_ZERO_ERROR;
        icu::UnicodeString windowsId;
        icu::TimeZone::getWindowsID(*id, windowsId, mapStatus);
        // An IANA zone without a Windows counterpart is no error: the call succeeds and leaves the
        // id empty.
        if (U_SUCCESS(mapStatus) && !windowsId.isEmpty()) {
            windowsIds.insert(Wide(windowsId));
        }
    }
    std::vector<WindowsZone> zones;
    for (const std::wstring& windowsId : windowsIds) {
        std::string ianaId = RepresentativeIdFor(windowsId);
        if (!ianaId.empty()) {
            zones.push_back({windowsId, std::move(ianaId)});
        }
    }
    // The set ordered the ids by character value, with capitals before small letters, so the
    // case-insensitive order needs its own sort.
    std::sort(zones.begin(), zones.end(), RegistryLess);
    return zones;
}

std::string RepresentativeIdFor(const std::wstring& windowsId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString ianaId;
    // A Windows zone can have a different IANA zone per country; "001" is the CLDR code for the
    // world and picks the default one. For an unknown id ICU reports success and leaves the result
    // empty.
    icu::TimeZone::getIDForWindowsID(Unicode(windowsId), "001", ianaId, status);
    return U_SUCCESS(status) ? Narrow(ianaId) : std::string();
}

std::wstring WindowsIdFor(const std::string& ianaId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString windowsId;
    icu::TimeZone::getWindowsID(icu::UnicodeString::fromUTF8(ianaId), windowsId, status);
    return U_SUCCESS(status) ? Wide(windowsId) : std::wstring();
}

std::vector<std::string> EquivalentIds(const std::string& ianaId) {
    // The id asked for goes first and is returned even when ICU knows no equivalents and the count
    // is 0.
    std::vector<std::string> out{ianaId};
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(ianaId);
    const int32_t n = icu::TimeZone::countEquivalentIDs(id);
    for (int32_t i = 0; i < n; ++i) {
        const std::string other = Narrow(icu::TimeZone::getEquivalentID(id, i));
        // ICU's group normally contains the id itself, which would otherwise appear twice.
        if (std::find(out.begin(), out.end(), other) == out.end()) {
            out.push_back(other);
        }
    }
    return out;
}

}  // namespace Quarn::Impl::TzWindows
