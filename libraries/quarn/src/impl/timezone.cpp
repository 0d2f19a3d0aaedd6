// Zone records read from a zone source's registry-shaped keys and their binary rule values (a
// system source's straight from its zone models); the current zone of the process-wide source
// kept between zone changes.

#include "quarn/timezone.h"

#include <cwchar>
#include <mutex>
#include <string>

#include "timezone_names.h"
#include "timezone_process.h"
#include "timezone_seam.h"
#include "timezone_source.h"
#include "timezone_watch.h"

namespace Quarn {

namespace {

constexpr size_t kTziSize = 44;

void PutLe(std::vector<unsigned char>& out, long long value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(
            static_cast<unsigned char>((static_cast<unsigned long long>(value) >> (8 * i)) & 0xFF));
    }
}

long long GetLe(const unsigned char* in, int bytes) {
    unsigned long long v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | in[i];
    }
    if (bytes == 4) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

void PutDate(std::vector<unsigned char>& out, const SysTime& st) {
    for (std::int16_t field : {st.nYear, st.nMonth, st.nDayOfWeek, st.nDay, st.nHour, st.nMinute,
                               st.nSecond, st.nMilliseconds}) {
        PutLe(out, field, 2);
    }
}

SysTime GetDate(const unsigned char* in) {
    SysTime st;
    std::int16_t* fields[] = {&st.nYear, &st.nMonth,  &st.nDayOfWeek, &st.nDay,
                              &st.nHour, &st.nMinute, &st.nSecond,    &st.nMilliseconds};
    for (std::int16_t* field : fields) {
        *field = static_cast<std::int16_t>(GetLe(in, 2));
        in += 2;
    }
    st.nDst = -1;
    return st;
}

// The first eight fields of `st` with the given year and marker.
SysTime RuleDate(const SysTime& st, int year, int dst) {
    SysTime out = st;
    out.nYear = static_cast<std::int16_t>(year);
    out.nDst = static_cast<std::int16_t>(dst);
    return out;
}

int QueryTzi(const TimeZoneSource& source, const std::wstring& path, const std::wstring& name,
             RegTzi& tzi) {
    std::vector<unsigned char> data;
    return source.QueryBinary(path, name, data) && DecodeTzi(data, tzi);
}

// Appends the per-year rule of `year` to `tz`.
void AddYear(int year, const RegTzi& tzi, TimeZone& tz) {
    tz.lstDynamicDst.push_back({2, RuleDate(tzi.stStandardDate, year, -1), tzi.nStandardBias,
                                RuleDate(tzi.stDaylightDate, year, -1), tzi.nDaylightBias});
}

void ReadDynamicDst(const TimeZoneSource& source, const std::wstring& key, TimeZone& tz) {
    const std::wstring path = key + Impl::kDynamicDst;
    unsigned first = 0, last = 0;
    if (!source.OpenKey(path) || !source.QueryNumber(path, L"FirstEntry", first) ||
        !source.QueryNumber(path, L"LastEntry", last)) {
        return;
    }
    for (unsigned long long year = first; year <= last; ++year) {
        RegTzi tzi;
        if (QueryTzi(source, path, std::to_wstring(year), tzi)) {
            AddYear(static_cast<int>(year), tzi, tz);
        }
    }
}

// A zone record of its key, names and rule value, without per-year rules.
void FillRecord(const std::wstring& key, const std::wstring& standardName,
                const std::wstring& daylightName, const RegTzi& tzi, TimeZoneEx& rec) {
    rec.nBias = tzi.nBias;
    rec.nDstType = 0;
    Impl::CopyName(rec.szName, key);
    rec.nStandardBias = tzi.nStandardBias;
    rec.stStandardDate = RuleDate(tzi.stStandardDate, tzi.stStandardDate.nYear, -1);
    Impl::CopyName(rec.szStandardName, standardName);
    rec.nDaylightBias = 0;
    rec.stDaylightDate = RuleDate(SysTime{}, 0, -1);
    Impl::CopyName(rec.szDaylightName, daylightName);
    if (tzi.stDaylightDate.nMonth != 0) {
        rec.nDstType = 2;
        rec.stDaylightDate = RuleDate(tzi.stDaylightDate, tzi.stDaylightDate.nYear, -1);
        rec.nDaylightBias = tzi.nDaylightBias;
    }
    rec.lstDynamicDst.clear();
}

// The zone record of a system source's zone key, as its values give it: "Std" is the key,
// "Dlt" its daylight name, the per-year values those of its model.
void FillRecord(const Impl::ZoneKey& key, TimeZoneEx& rec) {
    FillRecord(key.strKey, key.strKey, Impl::DaylightNameOf(key.strKey), key.model.tzi, rec);
    for (const auto& [year, tzi] : key.model.lstYears) {
        AddYear(year, tzi, rec);
    }
}

bool SameName(const wchar_t (&a)[32], const wchar_t (&b)[32]) {
    return std::wcsncmp(a, b, 32) == 0;
}

// Whether a zone record is the current zone's key: the same bias and names.
bool Matches(const TimeZoneEx& rec, const TimeZoneInformation& info) {
    return rec.nBias == info.nBias && SameName(rec.szStandardName, info.szStandardName) &&
           SameName(rec.szDaylightName, info.szDaylightName);
}

// The current zone as the system reports it, before any matching.
void FromInformation(const TimeZoneInformation& info, TimeZone& tz) {
    tz.nBias = info.nBias;
    tz.szName[0] = L'\0';
    tz.nDstType = 0;
    tz.nStandardBias = 0;
    tz.nDaylightBias = 0;
    tz.stStandardDate = SysTime{};
    tz.stDaylightDate = SysTime{};
    if (info.stDaylightDate.nMonth != 0) {
        tz.nStandardBias = info.nStandardBias;
        tz.nDaylightBias = info.nDaylightBias;
        tz.stStandardDate = RuleDate(info.stStandardDate, info.stStandardDate.nYear, -1);
        tz.stDaylightDate = RuleDate(info.stDaylightDate, info.stDaylightDate.nYear, -1);
    }
    tz.nDstType = 2;
}

// The current zone of a source and the zone key it matched.
struct CurrentZone {
    TimeZoneInformation info;
    bool bMatched = false;
    TimeZone match;  // the key's zone when `bMatched`

    // False when the source cannot tell its current zone.
    bool Read(const TimeZoneSource& source) {
        if (const SystemTimeZoneSource* system = Impl::SystemZoneAccess::Of(source)) {
            ReadSystem(*system);
            return true;
        }
        if (!source.GetCurrentZone(info)) {
            return false;
        }
        RegTimeZone reader(source);
        TimeZoneEx rec;
        while (reader.GetNextTimeZone(rec)) {
            if (Matches(rec, info)) {
                Take(rec);
                break;
            }
        }
        return true;
    }

    // `GetTimeZone`'s answer: the matched key's zone, else the system's values over `tz`.
    void Apply(TimeZone& tz) const {
        if (bMatched) {
            tz = match;
        } else {
            FromInformation(info, tz);
        }
    }

private:
    // A system source's zone: the key whose names it carries, else the first key that matches
    // it, from the source's models.
    void ReadSystem(const SystemTimeZoneSource& source) {
        TimeZoneEx rec;
        if (const Impl::ZoneKey* key = Impl::SystemZoneAccess::CurrentZone(source, info)) {
            FillRecord(*key, rec);
            Take(rec);
            return;
        }
        for (const Impl::ZoneKey& key : Impl::SystemZoneAccess::Keys(source)) {
            FillRecord(key.strKey, key.strKey, Impl::DaylightNameOf(key.strKey), key.model.tzi,
                       rec);
            if (Matches(rec, info)) {
                FillRecord(key, rec);
                Take(rec);
                return;
            }
        }
    }

    void Take(const TimeZoneEx& rec) {
        bMatched = true;
        match = static_cast<const TimeZone&>(rec);
    }
};

// The answer of the process-wide source, kept while the zone cannot have changed: the same
// zone variables (TZ and TZDIR, set or unset) and the same count of the zone watch
// (`SetCurrentZone` of a system source, changes of /etc/localtime and /etc/timezone). The zone is
// read under the very values it is kept with, whatever the environment holds meanwhile.
class SystemZoneCache {
public:
    int Get(TimeZone& tz, const TimeZoneSource& source) {
        const Impl::ZoneEnv env = Impl::CurrentZoneEnv();
        // Read before the zone: a change while the zone is read leaves the answer under the older
        // count, which the next call no longer matches.
        const unsigned long long generation = Impl::SystemZoneGeneration(!env.tz);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_bValid && m_nGeneration == generation && m_env == env) {
                m_zone.Apply(tz);
                return 1;
            }
        }
        Impl::ZoneSeam::beforeZoneRead();
        CurrentZone zone;
        {
            const Impl::ZoneEnvPin pin(env);
            if (!zone.Read(source)) {
                return 0;
            }
        }
        zone.Apply(tz);
        std::lock_guard<std::mutex> lock(m_lock);
        m_bValid = true;
        m_nGeneration = generation;
        m_env = env;
        m_zone = std::move(zone);
        return 1;
    }

private:
    std::mutex m_lock;
    bool m_bValid = false;
    unsigned long long m_nGeneration = 0;
    Impl::ZoneEnv m_env;
    CurrentZone m_zone;
};

SystemZoneCache& SystemZone() {
    static SystemZoneCache* cache = new SystemZoneCache;  // lives until the process ends
    return *cache;
}

}  // namespace

std::vector<unsigned char> EncodeTzi(const RegTzi& tzi) {
    std::vector<unsigned char> out;
    out.reserve(kTziSize);
    PutLe(out, tzi.nBias, 4);
    PutLe(out, tzi.nStandardBias, 4);
    PutLe(out, tzi.nDaylightBias, 4);
    PutDate(out, tzi.stStandardDate);
    PutDate(out, tzi.stDaylightDate);
    return out;
}

int DecodeTzi(const std::vector<unsigned char>& data, RegTzi& tzi) {
    if (data.size() != kTziSize) {
        return 0;
    }
    tzi.nBias = static_cast<int>(GetLe(&data[0], 4));
    tzi.nStandardBias = static_cast<int>(GetLe(&data[4], 4));
    tzi.nDaylightBias = static_cast<int>(GetLe(&data[8], 4));
    tzi.stStandardDate = GetDate(&data[12]);
    tzi.stDaylightDate = GetDate(&data[28]);
    return 1;
}

TimeZoneSource::~TimeZoneSource() = default;

RegTimeZone::RegTimeZone() : RegTimeZone(GetSystemTimeZoneSource()) {}

RegTimeZone::RegTimeZone(const TimeZoneSource& source) : m_pSource(&source) {}

RegTimeZone::~RegTimeZone() {
    m_bOpen = 0;
    m_nIndex = 0;
}

int RegTimeZone::GetNextTimeZone(TimeZoneEx& rec) {
    if (!m_bOpen) {
        if (!m_pSource->OpenKey(L"")) {
            return 0;
        }
        m_bOpen = 1;
    }
    const unsigned index = m_nIndex++;
    if (const SystemTimeZoneSource* system = Impl::SystemZoneAccess::Of(*m_pSource)) {
        const std::vector<Impl::ZoneKey>& keys = Impl::SystemZoneAccess::Keys(*system);
        if (index >= keys.size()) {
            return 0;
        }
        FillRecord(keys[index], rec);
        return 1;
    }
    std::wstring key;
    if (!m_pSource->EnumZoneKey(index, key) || !m_pSource->OpenKey(key)) {
        return 0;
    }

    std::wstring display, standardName, daylightName;
    RegTzi tzi;
    const int hasDisplay = m_pSource->QueryString(key, L"Display", display);
    const int hasStd = m_pSource->QueryString(key, L"Std", standardName);
    const int hasDlt = m_pSource->QueryString(key, L"Dlt", daylightName);
    if (!QueryTzi(*m_pSource, key, L"TZI", tzi)) {
        return 0;
    }
    if (!hasDisplay && !hasStd && !hasDlt) {
        return 0;
    }

    FillRecord(key, standardName, daylightName, tzi, rec);
    ReadDynamicDst(*m_pSource, key, rec);
    return 1;
}

int GetTimeZoneList(std::deque<TimeZone*>& list) {
    return GetTimeZoneList(list, GetSystemTimeZoneSource());
}

int GetTimeZoneList(std::deque<TimeZone*>& list, const TimeZoneSource& source) {
    ClearTimeZoneList(list);
    RegTimeZone reader(source);
    TimeZoneEx rec;
    while (reader.GetNextTimeZone(rec)) {
        list.push_back(new TimeZone(static_cast<TimeZone&>(rec)));
    }
    return 1;
}

void ClearTimeZoneList(std::deque<TimeZone*>& list) {
    for (TimeZone* tz : list) {
        delete tz;
    }
    list.clear();
}

int GetTimeZone(TimeZone& tz) {
    return GetTimeZone(tz, GetSystemTimeZoneSource());
}

int GetTimeZone(TimeZone& tz, const TimeZoneSource& source) {
    if (&source == &GetSystemTimeZoneSource()) {
        return SystemZone().Get(tz, source);
    }
    CurrentZone zone;
    if (!zone.Read(source)) {
        return 0;
    }
    zone.Apply(tz);
    return 1;
}

int SetTimeZone(const TimeZone& tz) {
    return SetTimeZone(tz, GetSystemTimeZoneSource());
}

int SetTimeZone(const TimeZone& tz, TimeZoneSource& source) {
    TimeZoneInformation info;
    info.nBias = tz.nBias;
    if (tz.stDaylightDate.nMonth != 0) {
        info.nStandardBias = tz.nStandardBias;
        info.nDaylightBias = tz.nDaylightBias;
        info.stStandardDate = RuleDate(tz.stStandardDate, 0, 0);
        info.stDaylightDate = RuleDate(tz.stDaylightDate, 0, 0);
    }
    return source.SetCurrentZone(info);
}

}  // namespace Quarn
