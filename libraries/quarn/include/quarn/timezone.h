#pragma once

// Zone records, zone sources and the system's zone database in the registry's shape.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/export.h"
#include "quarn/time.h"

// Time zones in the Windows model: a bias, a recurring daylight-saving rule and per-year rules,
// read from a registry-shaped zone database.
//
// On Linux the database is the system's IANA database (tzdata, /usr/share/zoneinfo, or $TZDIR when
// set) presented as the Windows registry would present it (`SystemTimeZoneSource`):
// - one zone key per Windows zone id that ICU's CLDR table knows, in the registry's key order;
//   the zone's rules come from the TZif file of the id's representative IANA zone (region "001");
// - "TZI": `Bias` from the zone's current standard offset, the recurring rule from the file's
//   POSIX footer (Mm.w.d/t gives month, occurrence, weekday and wall time; a change at 24:00 is
//   written as 23:59:59.999 of the same day; other times outside the day move the weekday);
// - "Dynamic DST": for the years 2000 to 2037 in which the real changes differ from the recurring
//   rule, that year's changes as a rule of its own (a year that ends daylight time without
//   beginning it begins it on 1 January 00:00), plus the year after each such year (so that a
//   range over the turn of the year finds its end), FirstEntry and LastEntry around them;
// - "Std" = the key, "Dlt" = the key with its first "Standard" replaced by "Daylight" (the key
//   again when it has none), "Display" = "(UTC+hh:mm) " and the representative IANA id.
//
// What one bias and one daylight period a year cannot hold (README.md, "Time zones", lists the
// zones): a standard offset that changed (the current bias serves every year); a zone whose
// footer has no daylight rule (daylight saving abolished, Morocco's Ramadan periods) has no
// daylight range in any year; a daylight period over a whole calendar year; a year with two
// daylight periods keeps its first start and its last end. `quarn-tzinfo check` prints the
// agreement of every zone with the C library and the reason of every miss.
//
// The current zone is the process's zone: the TZ variable (unset: /etc/localtime, a link into
// the zoneinfo tree or a copy, with /etc/timezone naming a copy or standing in for a missing
// file; empty: UTC; ":id", "id" or an absolute path: that TZif file; otherwise a POSIX rule
// string). Its bias and current rule come from its own data. It carries its Windows id's names
// only when its bias and recurring rule equal those of that id's zone key; otherwise it carries
// its own abbreviations, so that `GetTimeZone` keeps its own rules and an empty `szName`.
// `SetTimeZone` sets the library's current zone for this process only (the machine's zone and
// the TZ variable are not touched); it stays in force until the process ends.

namespace Quarn {

namespace Impl {
class SystemZoneAccess;
}

/// One year's daylight-saving rule. Both dates carry the rule's year in `nYear`.
struct DynamicDst {
    int nDstType = 0;        ///< 2: the dates give a weekday and its occurrence 1 .. 5 in a month
    SysTime stStandardDate;  ///< when standard time begins in that year
    int nStandardBias = 0;   ///< minutes; stored only
    SysTime stDaylightDate;  ///< when daylight time begins in that year
    int nDaylightBias = 0;   ///< minutes
};

/// A time zone: UTC = local standard time + `nBias`; daylight time adds `nDaylightBias`.
struct TimeZone {
    int nBias = 0;            ///< minutes
    wchar_t szName[32] = {};  ///< the zone's key name; empty for a zone without a key
    /// 0 no daylight saving; 1 the dates' `nDay` is the day of the year (1 = 1 January); 2 the
    /// dates give `nDayOfWeek` and its occurrence `nDay` 1 .. 5 (5 = the last) in `nMonth`.
    int nDstType = 0;
    SysTime stStandardDate;  ///< when standard time begins; `nYear` 0 for a recurring rule
    int nStandardBias = 0;   ///< minutes; stored and written back only
    SysTime stDaylightDate;  ///< when daylight time begins; `nMonth` 0 = no daylight saving
    int nDaylightBias = 0;   ///< minutes added to `nBias` in daylight time (usually -60)
    std::vector<DynamicDst> lstDynamicDst;  ///< per-year rules, ascending years
};

/// A zone as the reader yields it: the zone and its standard-time and daylight-time names.
struct TimeZoneEx : TimeZone {
    wchar_t szStandardName[32] = {};  ///< the name of its standard time
    wchar_t szDaylightName[32] = {};  ///< the name of its daylight time
};

/// The current zone as the system reports it (the shape of the platform's zone information).
struct TimeZoneInformation {
    int nBias = 0;                    ///< minutes, as `TimeZone::nBias`
    wchar_t szStandardName[32] = {};  ///< the name of standard time
    SysTime stStandardDate;           ///< when standard time begins, as in `TimeZone`
    int nStandardBias = 0;            ///< minutes, as in `TimeZone`
    wchar_t szDaylightName[32] = {};  ///< the name of daylight time
    SysTime stDaylightDate;           ///< when daylight time begins, as in `TimeZone`
    int nDaylightBias = 0;            ///< minutes, as in `TimeZone`
};

/// The fields of a 44-byte rule value ("TZI" and the per-year values): three signed 32-bit
/// biases, then the standard and daylight dates as eight 16-bit fields each, little-endian.
struct RegTzi {
    int nBias = 0;           ///< minutes
    int nStandardBias = 0;   ///< minutes
    int nDaylightBias = 0;   ///< minutes
    SysTime stStandardDate;  ///< when standard time begins
    SysTime stDaylightDate;  ///< when daylight time begins
};

/// The 44 bytes of `tzi` (the dates' `nDst` is not stored).
QUARN_API std::vector<unsigned char> EncodeTzi(const RegTzi& tzi);

/// Reads a 44-byte rule value; 0 (and `tzi` unchanged) unless `data` holds exactly 44 bytes.
/// The dates come back with `nDst` -1.
QUARN_API int DecodeTzi(const std::vector<unsigned char>& data, RegTzi& tzi);

/// A registry-shaped zone database. Key paths are relative to the root of the zone keys: "" is
/// the root, "Zone" a zone key, "Zone\Dynamic DST" its per-year key. All results: 1 found,
/// 0 not found.
class QUARN_API TimeZoneSource {
public:
    virtual ~TimeZoneSource();

    /// Whether the key exists (can be opened for reading).
    virtual int OpenKey(const std::wstring& path) const = 0;
    /// The name of the root's `index`-th zone key (0-based); 0 past the last one.
    virtual int EnumZoneKey(unsigned index, std::wstring& name) const = 0;
    /// A text value.
    virtual int QueryString(const std::wstring& path, const std::wstring& name,
                            std::wstring& value) const = 0;
    /// A 32-bit number value.
    virtual int QueryNumber(const std::wstring& path, const std::wstring& name,
                            unsigned& value) const = 0;
    /// A binary value.
    virtual int QueryBinary(const std::wstring& path, const std::wstring& name,
                            std::vector<unsigned char>& value) const = 0;
    /// The current zone; 0 when the system cannot tell.
    virtual int GetCurrentZone(TimeZoneInformation& info) const = 0;
    /// Makes `info` the current zone; 0 when refused.
    virtual int SetCurrentZone(const TimeZoneInformation& info) = 0;
};

/// The system's zone database over tzdata and ICU (see the top of this header). The zone keys
/// are built on first use and kept. `SetCurrentZone` sets this source's current zone; the
/// process-wide source (`GetSystemTimeZoneSource`) is the one that `SetTimeZone` sets and that
/// every "Local" function reads. Thread-safe.
class QUARN_API SystemTimeZoneSource : public TimeZoneSource {
public:
    SystemTimeZoneSource();
    ~SystemTimeZoneSource() override;
    SystemTimeZoneSource(const SystemTimeZoneSource&) = delete;
    SystemTimeZoneSource& operator=(const SystemTimeZoneSource&) = delete;

    int OpenKey(const std::wstring& path) const override;
    int EnumZoneKey(unsigned index, std::wstring& name) const override;
    int QueryString(const std::wstring& path, const std::wstring& name,
                    std::wstring& value) const override;
    int QueryNumber(const std::wstring& path, const std::wstring& name,
                    unsigned& value) const override;
    int QueryBinary(const std::wstring& path, const std::wstring& name,
                    std::vector<unsigned char>& value) const override;
    int GetCurrentZone(TimeZoneInformation& info) const override;
    int SetCurrentZone(const TimeZoneInformation& info) override;

    /// The representative IANA id of a zone key; empty for an unknown key.
    std::string GetIanaId(const std::wstring& key) const;
    /// The IANA id of the process's zone; empty when it has none (a POSIX rule, an unnamed copy).
    std::string GetProcessZoneId() const;

private:
    friend class Impl::SystemZoneAccess;

    struct Data;
    std::unique_ptr<Data> m_pData;
};

/// The process-wide system source.
QUARN_API SystemTimeZoneSource& GetSystemTimeZoneSource();

/// Reader over a source's zone keys; yields one zone per call. Each enumeration uses its own.
class QUARN_API RegTimeZone {
public:
    /// A reader over the process-wide system source.
    RegTimeZone();
    /// A reader over `source`, which must outlive it.
    explicit RegTimeZone(const TimeZoneSource& source);
    /// Closes the root and resets the position.
    virtual ~RegTimeZone();
    RegTimeZone(const RegTimeZone&) = delete;
    RegTimeZone& operator=(const RegTimeZone&) = delete;

    /// 1 and the next zone in `rec`; 0 when the keys end or a zone cannot be read (no "TZI", none
    /// of "Display", "Std" and "Dlt"). Names are cut to 31 characters.
    int GetNextTimeZone(TimeZoneEx& rec);

private:
    const TimeZoneSource* m_pSource;
    int m_bOpen = 0;
    unsigned m_nIndex = 0;
};

/// Empties `list` (`ClearTimeZoneList`), then appends one new zone per zone key in key order,
/// up to the first key that cannot be read. Returns 1.
QUARN_API int GetTimeZoneList(std::deque<TimeZone*>& list);
/// The same over `source`.
QUARN_API int GetTimeZoneList(std::deque<TimeZone*>& list, const TimeZoneSource& source);

/// Deletes every zone in `list` (null pointers skipped) and empties it.
QUARN_API void ClearTimeZoneList(std::deque<TimeZone*>& list);

/// The current zone, replaced by the first zone key whose bias and two names equal the current
/// zone's; without a match `szName` is empty and `tz`'s per-year rules are left as they were.
/// 0 (and `tz` unchanged) only when the current zone cannot be determined. The answer of the
/// process-wide source is kept while TZ and TZDIR keep their values and neither `SetTimeZone`
/// nor a change of /etc/localtime or /etc/timezone happens; a zone file rewritten in place is
/// read again at the next of those changes.
QUARN_API int GetTimeZone(TimeZone& tz);
/// The same over `source`.
QUARN_API int GetTimeZone(TimeZone& tz, const TimeZoneSource& source);

/// Makes `tz`'s bias and recurring rule (dates with year 0, names empty) the current zone of the
/// library for this process; the machine's zone is not changed. Returns 1.
QUARN_API int SetTimeZone(const TimeZone& tz);
/// The same on `source`; its success flag.
QUARN_API int SetTimeZone(const TimeZone& tz, TimeZoneSource& source);

// Modern forms

/// The text of a fixed 32-character name field: up to its first null, or all 32 characters when
/// it has none. Example: `Quarn::NameView(tz.szName) == L"Tokyo Standard Time"`.
[[nodiscard]] constexpr std::wstring_view NameView(const wchar_t (&name)[32]) {
    std::size_t length = 0;
    while (length < 32 && name[length] != L'\0') {
        ++length;
    }
    return {name, length};
}

/// The zone's key name (`szName`); empty for a zone without a key.
[[nodiscard]] constexpr std::wstring_view KeyName(const TimeZone& tz) {
    return NameView(tz.szName);
}

/// The name of the zone's standard time (`szStandardName`).
[[nodiscard]] constexpr std::wstring_view StandardName(const TimeZoneEx& tz) {
    return NameView(tz.szStandardName);
}

/// The name of the zone's daylight time (`szDaylightName`).
[[nodiscard]] constexpr std::wstring_view DaylightName(const TimeZoneEx& tz) {
    return NameView(tz.szDaylightName);
}

/// The name of the current zone's standard time (`szStandardName`).
[[nodiscard]] constexpr std::wstring_view StandardName(const TimeZoneInformation& info) {
    return NameView(info.szStandardName);
}

/// The name of the current zone's daylight time (`szDaylightName`).
[[nodiscard]] constexpr std::wstring_view DaylightName(const TimeZoneInformation& info) {
    return NameView(info.szDaylightName);
}

/// Every zone of `source` with its names, in key order up to the first key that cannot be read:
/// the zones of `GetTimeZoneList`, owned by the vector. Example:
/// @code
/// for (const Quarn::TimeZoneEx& zone : Quarn::GetTimeZones()) {
///     Show(Quarn::KeyName(zone), Quarn::StandardName(zone));
/// }
/// @endcode
[[nodiscard]] inline std::vector<TimeZoneEx> GetTimeZones(const TimeZoneSource& source) {
    std::vector<TimeZoneEx> zones;
    RegTimeZone reader(source);
    TimeZoneEx rec;
    while (reader.GetNextTimeZone(rec)) {
        zones.push_back(rec);
    }
    return zones;
}

/// Every zone of the process-wide system source, as above.
[[nodiscard]] inline std::vector<TimeZoneEx> GetTimeZones() {
    return GetTimeZones(GetSystemTimeZoneSource());
}

/// The zone of `source` whose key is `key` (compared exactly, case included), as the zone list
/// holds it; none when no zone before the first unreadable key has it (a key of more than 31
/// characters, cut in the records, never matches).
[[nodiscard]] inline std::optional<TimeZoneEx> FindTimeZone(std::wstring_view key,
                                                            const TimeZoneSource& source) {
    RegTimeZone reader(source);
    TimeZoneEx rec;
    while (reader.GetNextTimeZone(rec)) {
        if (KeyName(rec) == key) {
            return rec;
        }
    }
    return std::nullopt;
}

/// The zone of the process-wide system source whose key is `key`, as above. Example:
/// @code
/// if (auto tokyo = Quarn::FindTimeZone(L"Tokyo Standard Time")) { ... }
/// @endcode
[[nodiscard]] inline std::optional<TimeZoneEx> FindTimeZone(std::wstring_view key) {
    return FindTimeZone(key, GetSystemTimeZoneSource());
}

/// The current zone of `source`, as `GetTimeZone` fills a default-constructed record; none when
/// the current zone cannot be determined.
[[nodiscard]] inline std::optional<TimeZone> GetCurrentTimeZone(const TimeZoneSource& source) {
    TimeZone tz;
    if (!GetTimeZone(tz, source)) {
        return std::nullopt;
    }
    return tz;
}

/// The process's current zone, as above.
[[nodiscard]] inline std::optional<TimeZone> GetCurrentTimeZone() {
    return GetCurrentTimeZone(GetSystemTimeZoneSource());
}

}  // namespace Quarn
