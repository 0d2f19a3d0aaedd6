// The system's zone database on Linux: tzdata presented as registry-shaped zone keys, and the
// process's zone as the current zone.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "quarn/lock.h"
#include "quarn/timezone.h"
#include "timezone_model.h"
#include "timezone_names.h"
#include "timezone_process.h"
#include "timezone_source.h"
#include "timezone_watch.h"
#include "timezone_windows_ids.h"
#include "utf8_view.h"

namespace Quarn {

namespace {

using Impl::ZoneKey;

std::wstring DisplayOf(const std::string& ianaId, int bias) {
    if (bias == 0) {
        return L"(UTC) " + Impl::Utf8ToWide(ianaId);
    }
    const int east = -bias;
    char text[32];
    std::snprintf(text, sizeof text, "(UTC%c%02d:%02d) ", east < 0 ? '-' : '+', std::abs(east) / 60,
                  std::abs(east) % 60);
    return Impl::Utf8ToWide(text) + Impl::Utf8ToWide(ianaId);
}

// The zone data of an IANA id in a zone tree: its own file or that of an equivalent id.
bool ReadIanaZone(const std::string& zoneInfoDir, const std::string& ianaId,
                  Impl::Tzif::ZoneData& data) {
    for (const std::string& id : Impl::TzWindows::EquivalentIds(ianaId)) {
        if (Impl::Tzif::ReadZoneFile(zoneInfoDir + "/" + id, data)) {
            return true;
        }
    }
    return false;
}

// The zone key of a Windows zone from the zone tree `dir`; none when neither its representative
// zone nor an equivalent one has a file there.
std::optional<ZoneKey> ReadKey(const std::string& dir, const Impl::TzWindows::WindowsZone& zone) {
    Impl::Tzif::ZoneData data;
    if (!ReadIanaZone(dir, zone.strIanaId, data)) {
        return std::nullopt;
    }
    ZoneKey key{zone.strWindowsId, zone.strIanaId, {}, Impl::BuildZoneModel(data)};
    key.strDisplay = DisplayOf(zone.strIanaId, key.model.tzi.nBias);
    return key;
}

// A key path split into the zone key and whether it names the per-year key.
bool SplitPath(const std::wstring& path, std::wstring& zone, bool& perYear) {
    const std::wstring& suffix = Impl::kDynamicDst;
    perYear = path.size() > suffix.size() &&
              path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    zone = perYear ? path.substr(0, path.size() - suffix.size()) : path;
    return zone.find(L'\\') == std::wstring::npos;
}

int ParseYear(const std::wstring& name, int& year) {
    if (name.empty() || name.size() > 5) {
        return 0;
    }
    year = 0;
    for (wchar_t c : name) {
        if (c < L'0' || c > L'9') {
            return 0;
        }
        year = year * 10 + (c - L'0');
    }
    return std::to_wstring(year) == name ? 1 : 0;
}

}  // namespace

struct SystemTimeZoneSource::Data {
    std::once_flag dirTaken;
    std::string dir;  // the zone tree, as the zone variables named it at the first use
    Cs readLock;      // guards `read`
    std::map<std::wstring, std::optional<ZoneKey>> read;  // none for a zone without a file
    std::once_flag built;
    std::vector<ZoneKey> keys;
    Cs lock;  // guards the two members below
    bool bHasCurrent = false;
    TimeZoneInformation current;

    // The key of a Windows zone, its file read on first use; null when it has none or the mapping
    // knows no such zone. `ianaId` gives its representative zone, or is taken from the mapping
    // when empty.
    const ZoneKey* Read(const std::wstring& windowsId, std::string ianaId) {
        std::call_once(dirTaken, [this] { dir = Impl::ZoneInfoDir(Impl::CurrentZoneEnv()); });
        CsLocker locker(readLock);
        auto it = read.find(windowsId);
        if (it == read.end()) {
            if (ianaId.empty()) {
                ianaId = Impl::TzWindows::RepresentativeIdFor(windowsId);
            }
            if (ianaId.empty()) {
                return nullptr;  // not kept: names that are no zone would pile up
            }
            it = read.emplace(windowsId, ReadKey(dir, {windowsId, ianaId})).first;
        }
        return it->second ? &*it->second : nullptr;
    }

    // Every zone that has a file, in key order.
    const std::vector<ZoneKey>& Keys() {
        std::call_once(built, [this] {
            for (const Impl::TzWindows::WindowsZone& zone : Impl::TzWindows::AllWindowsZones()) {
                if (const ZoneKey* key = Read(zone.strWindowsId, zone.strIanaId)) {
                    keys.push_back(*key);
                }
            }
        });
        return keys;
    }

    // The key named `key`, its zone alone read.
    const ZoneKey* Find(const std::wstring& key) { return key.empty() ? nullptr : Read(key, {}); }

    // The zone key of a path and the per-year flag; null when the path names no key.
    const ZoneKey* FindPath(const std::wstring& path, bool& perYear) {
        std::wstring zone;
        if (!SplitPath(path, zone, perYear)) {
            return nullptr;
        }
        const ZoneKey* key = Find(zone);
        if (key && perYear && key->model.lstYears.empty()) {
            return nullptr;
        }
        return key;
    }
};

SystemTimeZoneSource::SystemTimeZoneSource() : m_pData(std::make_unique<Data>()) {}

SystemTimeZoneSource::~SystemTimeZoneSource() = default;

int SystemTimeZoneSource::OpenKey(const std::wstring& path) const {
    if (path.empty()) {
        return m_pData->Keys().empty() ? 0 : 1;
    }
    bool perYear = false;
    return m_pData->FindPath(path, perYear) ? 1 : 0;
}

int SystemTimeZoneSource::EnumZoneKey(unsigned index, std::wstring& name) const {
    const std::vector<ZoneKey>& keys = m_pData->Keys();
    if (index >= keys.size()) {
        return 0;
    }
    name = keys[index].strKey;
    return 1;
}

int SystemTimeZoneSource::QueryString(const std::wstring& path, const std::wstring& name,
                                      std::wstring& value) const {
    bool perYear = false;
    const ZoneKey* key = m_pData->FindPath(path, perYear);
    if (!key || perYear) {
        return 0;
    }
    if (name == L"Display") {
        value = key->strDisplay;
    } else if (name == L"Std") {
        value = key->strKey;
    } else if (name == L"Dlt") {
        value = Impl::DaylightNameOf(key->strKey);
    } else {
        return 0;
    }
    return 1;
}

int SystemTimeZoneSource::QueryNumber(const std::wstring& path, const std::wstring& name,
                                      unsigned& value) const {
    bool perYear = false;
    const ZoneKey* key = m_pData->FindPath(path, perYear);
    if (!key || !perYear) {
        return 0;
    }
    if (name == L"FirstEntry") {
        value = static_cast<unsigned>(key->model.lstYears.begin()->first);
    } else if (name == L"LastEntry") {
        value = static_cast<unsigned>(key->model.lstYears.rbegin()->first);
    } else {
        return 0;
    }
    return 1;
}

int SystemTimeZoneSource::QueryBinary(const std::wstring& path, const std::wstring& name,
                                      std::vector<unsigned char>& value) const {
    bool perYear = false;
    const ZoneKey* key = m_pData->FindPath(path, perYear);
    if (!key) {
        return 0;
    }
    if (!perYear) {
        if (name != L"TZI") {
            return 0;
        }
        value = EncodeTzi(key->model.tzi);
        return 1;
    }
    int year = 0;
    if (!ParseYear(name, year)) {
        return 0;
    }
    const auto found = key->model.lstYears.find(year);
    if (found == key->model.lstYears.end()) {
        return 0;
    }
    value = EncodeTzi(found->second);
    return 1;
}

int SystemTimeZoneSource::GetCurrentZone(TimeZoneInformation& info) const {
    Impl::SystemZoneAccess::CurrentZone(*this, info);
    return 1;
}

int SystemTimeZoneSource::SetCurrentZone(const TimeZoneInformation& info) {
    CsLocker lock(m_pData->lock);
    m_pData->current = info;
    m_pData->bHasCurrent = true;
    Impl::NoteZoneSet();
    return 1;
}

std::string SystemTimeZoneSource::GetIanaId(const std::wstring& key) const {
    const ZoneKey* zone = m_pData->Find(key);
    return zone ? zone->strIanaId : std::string();
}

std::string SystemTimeZoneSource::GetProcessZoneId() const {
    return Impl::ResolveProcessZone(Impl::CurrentZoneEnv()).strId;
}

namespace Impl {

const SystemTimeZoneSource* SystemZoneAccess::Of(const TimeZoneSource& source) {
    return typeid(source) == typeid(SystemTimeZoneSource)
               ? static_cast<const SystemTimeZoneSource*>(&source)
               : nullptr;
}

const std::vector<ZoneKey>& SystemZoneAccess::Keys(const SystemTimeZoneSource& source) {
    return source.m_pData->Keys();
}

const ZoneKey* SystemZoneAccess::CurrentZone(const SystemTimeZoneSource& source,
                                             TimeZoneInformation& info) {
    SystemTimeZoneSource::Data& data = *source.m_pData;
    {
        CsLocker lock(data.lock);
        if (data.bHasCurrent) {
            info = data.current;
            return nullptr;
        }
    }
    const ProcessZone zone = ResolveProcessZone(CurrentZoneEnv());
    const Tzif::PosixRule rule = zone.data.CurrentRule();
    const RegTzi tzi = RuleTzi(rule);
    TimeZoneInformation out;
    out.nBias = tzi.nBias;
    out.nStandardBias = tzi.nStandardBias;
    out.nDaylightBias = tzi.nDaylightBias;
    out.stStandardDate = tzi.stStandardDate;
    out.stDaylightDate = tzi.stDaylightDate;
    const std::wstring windowsId = zone.strId.empty() ? L"" : TzWindows::WindowsIdFor(zone.strId);
    const ZoneKey* key = windowsId.empty() ? nullptr : data.Find(windowsId);
    if (key && SameTzi(key->model.tzi, tzi)) {
        CopyName(out.szStandardName, windowsId);
        CopyName(out.szDaylightName, DaylightNameOf(windowsId));
    } else {
        // Not the zone of its Windows key (or no key at all): its own abbreviations.
        key = nullptr;
        const std::string& daylight = rule.bHasDst ? rule.dst.strAbbr : rule.std.strAbbr;
        CopyName(out.szStandardName, Utf8ToWide(rule.std.strAbbr));
        CopyName(out.szDaylightName, Utf8ToWide(daylight));
    }
    info = out;
    return key;
}

}  // namespace Impl

SystemTimeZoneSource& GetSystemTimeZoneSource() {
    static SystemTimeZoneSource* source = new SystemTimeZoneSource;  // lives until the process ends
    return *source;
}

}  // namespace Quarn
