#pragma once

// Registry-shaped zone data for the time-zone suites: a `TimeZoneSource` over an in-memory map,
// small builders of zone records, and the fixture of the tests that read the pinned zone data.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quarn/timezone.h"
#include "time_fixtures.h"

namespace QuarnTest {

/// A rule date: month, occurrence (5 = last), weekday, wall time; `nYear` 0.
inline Quarn::SysTime RuleAt(int month, int occurrence, int weekday, int hour, int minute = 0,
                             int second = 0, int ms = 0) {
    Quarn::SysTime st = Record(0, month, occurrence, hour, minute, second, ms);
    st.nDayOfWeek = static_cast<std::int16_t>(weekday);
    return st;
}

/// A zone with a recurring weekday rule (kind 2) or none (`daylight.nMonth` 0).
inline Quarn::TimeZone MakeZone(int bias, const Quarn::SysTime& daylight = {},
                                const Quarn::SysTime& standard = {}, int daylightBias = -60) {
    Quarn::TimeZone tz;
    tz.nBias = bias;
    if (daylight.nMonth != 0) {
        tz.nDstType = 2;
        tz.stDaylightDate = daylight;
        tz.stStandardDate = standard;
        tz.nDaylightBias = daylightBias;
    }
    return tz;
}

/// A per-year rule: both dates carry `year`.
inline Quarn::DynamicDst MakeYear(int year, Quarn::SysTime daylight, Quarn::SysTime standard,
                                  int daylightBias = -60) {
    daylight.nYear = static_cast<std::int16_t>(year);
    standard.nYear = static_cast<std::int16_t>(year);
    return {2, standard, 0, daylight, daylightBias};
}

/// The US rule since 2007: second Sunday of March to first Sunday of November, 02:00.
inline Quarn::TimeZone UsEastern() {
    return MakeZone(300, RuleAt(3, 2, 0, 2), RuleAt(11, 1, 0, 2));
}

/// The zone tree that the suites run on: TZDIR, which CTest sets to the tree compiled from
/// tests/tzdata/tzdata.zi.
inline std::string PinnedZoneDir() {
    const char* dir = std::getenv("TZDIR");
    return dir ? dir : "";
}

/// Tests of the compiled zone data. They assert facts of the pinned IANA release, so each first
/// checks that TZDIR names that release's tree.
class PinnedZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(PinnedZoneDir() + "/tzdata.zi");
        std::string version;
        std::getline(in, version);
        ASSERT_EQ(version, "# version 2026f")
            << "TZDIR (\"" << PinnedZoneDir() << "\") is not the tree of tests/tzdata";
    }
};

/// An in-memory registry: zone keys in insertion order, values by key path.
class FixtureSource : public Quarn::TimeZoneSource {
public:
    /// Adds a zone key with the given values; `tzi` empty leaves "TZI" out.
    void AddZone(const std::wstring& key, std::vector<unsigned char> tzi,
                 std::map<std::wstring, std::wstring> texts) {
        m_keys.push_back(key);
        Key& k = m_values[key];
        if (!tzi.empty()) {
            k.binaries[L"TZI"] = std::move(tzi);
        }
        k.texts = std::move(texts);
    }
    /// Adds "Zone\Dynamic DST" with optional FirstEntry/LastEntry (negative = missing) and values.
    void AddYears(const std::wstring& key, int first, int last,
                  const std::map<int, Quarn::RegTzi>& years) {
        Key& k = m_values[key + L"\\Dynamic DST"];
        if (first >= 0) {
            k.numbers[L"FirstEntry"] = static_cast<unsigned>(first);
        }
        if (last >= 0) {
            k.numbers[L"LastEntry"] = static_cast<unsigned>(last);
        }
        for (const auto& [year, tzi] : years) {
            k.binaries[std::to_wstring(year)] = EncodeTzi(tzi);
        }
    }
    void SetCurrent(const Quarn::TimeZoneInformation& info) {
        m_current = info;
        m_hasCurrent = true;
    }
    bool HasCurrent() const { return m_hasCurrent; }
    const Quarn::TimeZoneInformation& Current() const { return m_current; }

    int OpenKey(const std::wstring& path) const override {
        return path.empty() || m_values.count(path) ? 1 : 0;
    }
    int EnumZoneKey(unsigned index, std::wstring& name) const override {
        if (index >= m_keys.size()) {
            return 0;
        }
        name = m_keys[index];
        return 1;
    }
    int QueryString(const std::wstring& path, const std::wstring& name,
                    std::wstring& value) const override {
        return Find(path, &Key::texts, name, value);
    }
    int QueryNumber(const std::wstring& path, const std::wstring& name,
                    unsigned& value) const override {
        return Find(path, &Key::numbers, name, value);
    }
    int QueryBinary(const std::wstring& path, const std::wstring& name,
                    std::vector<unsigned char>& value) const override {
        return Find(path, &Key::binaries, name, value);
    }
    int GetCurrentZone(Quarn::TimeZoneInformation& info) const override {
        if (!m_hasCurrent) {
            return 0;
        }
        info = m_current;
        return 1;
    }
    int SetCurrentZone(const Quarn::TimeZoneInformation& info) override {
        SetCurrent(info);
        return 1;
    }

private:
    struct Key {
        std::map<std::wstring, std::wstring> texts;
        std::map<std::wstring, unsigned> numbers;
        std::map<std::wstring, std::vector<unsigned char>> binaries;
    };

    template <class T>
    int Find(const std::wstring& path, std::map<std::wstring, T> Key::*member,
             const std::wstring& name, T& value) const {
        const auto key = m_values.find(path);
        if (key == m_values.end()) {
            return 0;
        }
        const auto found = (key->second.*member).find(name);
        if (found == (key->second.*member).end()) {
            return 0;
        }
        value = found->second;
        return 1;
    }

    std::vector<std::wstring> m_keys;
    std::map<std::wstring, Key> m_values;
    bool m_hasCurrent = false;
    Quarn::TimeZoneInformation m_current;
};

}  // namespace QuarnTest
