// Tests of the zone records and the zone sources on the pinned zone data.

#include "quarn/timezone.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "peer.h"
#include "quarn/dst.h"
#include "scratch_dir.h"
#include "timezone_fixture.h"
#include "timezone_names.h"
#include "timezone_peer.h"
#include "timezone_process.h"

namespace {

using QuarnTest::FixtureSource;
using QuarnTest::Record;
using QuarnTest::RuleAt;

// Leaves nStandardBias at its default and stores the daylight bias even when no daylight date is
// given. That differs from MakeZone, which drops it, and lets a test hand the reader a bias of -60
// without a daylight month.
Quarn::RegTzi Tzi(int bias, const Quarn::SysTime& daylight = {},
                  const Quarn::SysTime& standard = {}, int daylightBias = -60) {
    Quarn::RegTzi tzi;
    tzi.nBias = bias;
    tzi.nDaylightBias = daylightBias;
    tzi.stDaylightDate = daylight;
    tzi.stStandardDate = standard;
    return tzi;
}

// The rule of UsEastern in the encoded form that a zone key stores. As it is not empty, AddZone
// writes it as "TZI", whereas a test that passes {} gets a key without that value.
std::vector<unsigned char> UsTzi() {
    return EncodeTzi(Tzi(300, RuleAt(3, 2, 0, 2), RuleAt(11, 1, 0, 2)));
}

// The three texts of a complete zone key. "Display" gets the same "(UTC) " prefix whatever the
// zone's bias is, so it must not be used to check an offset. A test that needs a key with missing
// names passes its own map instead.
std::map<std::wstring, std::wstring> Names(const std::wstring& std, const std::wstring& dlt) {
    return {{L"Display", L"(UTC) " + std}, {L"Std", std}, {L"Dlt", dlt}};
}

// Releases the listed records when the test leaves its scope, also when a failed ASSERT returns
// early. Do not copy one that is filled: both copies would hold the same pointers and pass them to
// ClearTimeZoneList.
struct ZoneList {
    std::deque<Quarn::TimeZone*> zones;
    ~ZoneList() { Quarn::ClearTimeZoneList(zones); }
};

// ---- the 44-byte rule value -------------------------------------------------------------

TEST(TziTest, EncodesLittleEndianAndReadsBack) {
    // The numbers differ from field to field: biases -570, 7 and -30, months 10 and 4, hours 2 and
    // 3. Two swapped fields therefore cannot pass as a correct round trip.
    Quarn::RegTzi tzi = Tzi(-570, RuleAt(10, 1, 0, 2), RuleAt(4, 1, 0, 3), -30);
    // Tzi has no parameter for this bias. A value other than zero is needed to see where it lands
    // in the bytes.
    tzi.nStandardBias = 7;
    const std::vector<unsigned char> data = EncodeTzi(tzi);
    ASSERT_EQ(data.size(), 44u);
    EXPECT_EQ(data[0], 0xC6);  // -570 = 0xFFFFFDC6
    // The top byte of the first integer: the sign has to reach through all four bytes, not just
    // the lower two.
    EXPECT_EQ(data[3], 0xFF);
    // The second 4-byte integer is the standard bias. The daylight bias follows at 8, then the two
    // dates of 16 bytes each from 12 and 28, which gives 12 + 2 * 16 = 44 bytes.
    EXPECT_EQ(data[4], 7);
    EXPECT_EQ(data[14], 4);  // standard date: year (2 bytes), then month
    Quarn::RegTzi back;
    ASSERT_EQ(Quarn::DecodeTzi(data, back), 1);
    EXPECT_EQ(back.nBias, -570);
    EXPECT_EQ(back.nDaylightBias, -30);
    EXPECT_EQ(back.stDaylightDate.nMonth, 10);
    EXPECT_EQ(back.stStandardDate.nHour, 3);
    // The 16 bytes of a date hold eight 16-bit fields, from the year to the milliseconds, and have
    // no room for nDst. The decoder has to supply the marker itself, and it gives -1.
    EXPECT_EQ(back.stStandardDate.nDst, -1);
}

TEST(TziTest, RejectsAnyOtherSize) {
    Quarn::RegTzi tzi = Tzi(123);
    // An empty value and the two sizes next to the valid 44.
    for (size_t size : {0u, 43u, 45u}) {
        EXPECT_EQ(Quarn::DecodeTzi(std::vector<unsigned char>(size), tzi), 0) << size;
        // The rejected bytes are all zero, so a decoder that wrote fields before checking the size
        // would leave a bias of 0 here instead of 123.
        EXPECT_EQ(tzi.nBias, 123);
    }
}

// ---- the reader over registry-shaped data -----------------------------------------------

TEST(RegTimeZoneTest, ZoneWithoutTziEndsTheList) {
    FixtureSource source;
    source.AddZone(L"A Standard Time", UsTzi(), Names(L"A Standard Time", L"A Daylight Time"));
    // The empty vector makes AddZone leave "TZI" out. The key is still enumerated, so the reader
    // meets it between A and C.
    source.AddZone(L"B Standard Time", {}, Names(L"B Standard Time", L"B Daylight Time"));
    // Complete in itself, but the list never gets to it: the failed read of B ends the loop in the
    // same way as the end of the keys.
    source.AddZone(L"C Standard Time", UsTzi(), Names(L"C Standard Time", L"C Daylight Time"));
    ZoneList list;
    list.zones.push_back(nullptr);  // a filled list is emptied first
    // The result is 1 although the list was cut short at B, so a caller cannot tell a shortened
    // list from a full one by the return value.
    EXPECT_EQ(Quarn::GetTimeZoneList(list.zones, source), 1);
    ASSERT_EQ(list.zones.size(), 1u);
    EXPECT_STREQ(list.zones[0]->szName, L"A Standard Time");
}

TEST(RegTimeZoneTest, NamesMayBePartlyMissingButNotAllThree) {
    FixtureSource source;
    // "Display" and "Dlt" are missing here. One of the three names is enough for the key to count.
    source.AddZone(L"Std Only", UsTzi(), {{L"Std", L"Std Only Name"}});
    source.AddZone(L"No Names", UsTzi(), {});
    source.AddZone(L"After", UsTzi(), Names(L"After", L"After"));
    Quarn::RegTimeZone reader(source);
    Quarn::TimeZoneEx rec;
    ASSERT_EQ(reader.GetNextTimeZone(rec), 1);
    EXPECT_STREQ(rec.szName, L"Std Only");
    EXPECT_STREQ(rec.szStandardName, L"Std Only Name");
    // A name that the key does not have is read as an empty string and is not an error.
    EXPECT_STREQ(rec.szDaylightName, L"");
    EXPECT_EQ(rec.nDstType, 2);
    // The same result as at the end of the keys, so a loop that runs while the result is 1 stops
    // here and does not see "After".
    EXPECT_EQ(reader.GetNextTimeZone(rec), 0);
    EXPECT_EQ(reader.GetNextTimeZone(rec), 1);  // the index moved on past the bad key
    EXPECT_STREQ(rec.szName, L"After");
    // Now the index is past the third key, and this 0 is the true end.
    EXPECT_EQ(reader.GetNextTimeZone(rec), 0);
}

TEST(RegTimeZoneTest, ZoneWithoutDaylightMonthKeepsItsDaylightName) {
    FixtureSource source;
    // The daylight date has month 0 but day 1 and hour 2, and the bias is -60. These leftovers let
    // the checks below tell a cleared date from one that was copied.
    Quarn::RegTzi tzi = Tzi(-540, Record(0, 0, 1, 2), RuleAt(4, 1, 0, 3), -60);
    source.AddZone(L"Tokyo Standard Time", EncodeTzi(tzi),
                   Names(L"Tokyo Standard Time", L"Tokyo Daylight Time"));
    Quarn::RegTimeZone reader(source);
    Quarn::TimeZoneEx rec;
    ASSERT_EQ(reader.GetNextTimeZone(rec), 1);
    EXPECT_EQ(rec.nBias, -540);
    // Month 0 decides this: the zone has no daylight saving, whatever the bias and the other
    // fields of the value say.
    EXPECT_EQ(rec.nDstType, 0);
    EXPECT_EQ(rec.nDaylightBias, 0);
    EXPECT_EQ(rec.stDaylightDate.nMonth, 0);
    // The value had day 1, so the 0 shows that the date was not just copied along with its zero
    // month.
    EXPECT_EQ(rec.stDaylightDate.nDay, 0);
    EXPECT_EQ(rec.stDaylightDate.nDst, -1);
    EXPECT_EQ(rec.stStandardDate.nMonth, 4);  // the standard date is taken as it is
    EXPECT_STREQ(rec.szDaylightName, L"Tokyo Daylight Time");
}

TEST(RegTimeZoneTest, PerYearRulesSkipMissingYearsAndCarryTheirYear) {
    FixtureSource source;
    source.AddZone(L"Z", UsTzi(), Names(L"Z", L"Z"));
    // The range is 2006 to 2010. Of its years, 2006, 2008 and 2009 have no value and are passed
    // over without ending the walk, while 2011 has a value but lies behind LastEntry. That leaves
    // 2007 and 2010.
    source.AddYears(L"Z", 2006, 2010,
                    {{2007, Tzi(300, RuleAt(3, 2, 0, 2), RuleAt(11, 1, 0, 2))},
                     {2010, Tzi(300, RuleAt(3, 3, 0, 2), RuleAt(11, 2, 0, 2), -30)},
                     {2011, Tzi(300, RuleAt(3, 1, 0, 2), RuleAt(11, 1, 0, 2))}});
    ZoneList list;
    Quarn::GetTimeZoneList(list.zones, source);
    ASSERT_EQ(list.zones.size(), 1u);
    const std::vector<Quarn::DynamicDst>& years = list.zones[0]->lstDynamicDst;
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(years[0].nDstType, 2);
    // RuleAt makes dates with year 0, so the 2007 in both dates comes from the name of the value
    // and not from its bytes.
    EXPECT_EQ(years[0].stDaylightDate.nYear, 2007);
    EXPECT_EQ(years[0].stStandardDate.nYear, 2007);
    EXPECT_EQ(years[1].stDaylightDate.nYear, 2010);
    EXPECT_EQ(years[1].stStandardDate.nYear, 2010);
    // The third Sunday and the bias of -30 occur only in the 2010 value, which shows that each
    // entry is filled from its own year and not from the zone's main rule.
    EXPECT_EQ(years[1].stDaylightDate.nDay, 3);
    EXPECT_EQ(years[1].nDaylightBias, -30);
}

TEST(RegTimeZoneTest, PerYearRulesNeedBothBounds) {
    // A negative bound makes AddYears leave that number out, so each round has just one of
    // FirstEntry and LastEntry.
    for (const auto& [first, last] : std::vector<std::pair<int, int>>{{-1, 2010}, {2006, -1}}) {
        FixtureSource source;
        source.AddZone(L"Z", UsTzi(), Names(L"Z", L"Z"));
        // The year 2007 fits whichever bound is present (up to 2010, or from 2006). Only the
        // missing other bound can be the reason that the rule is not read.
        source.AddYears(L"Z", first, last,
                        {{2007, Tzi(300, RuleAt(3, 2, 0, 2), RuleAt(11, 1, 0, 2))}});
        ZoneList list;
        Quarn::GetTimeZoneList(list.zones, source);
        ASSERT_EQ(list.zones.size(), 1u);
        EXPECT_TRUE(list.zones[0]->lstDynamicDst.empty()) << first << " " << last;
    }
}

TEST(RegTimeZoneTest, LongNamesAreCutTo31Characters) {
    const std::wstring key(40, L'K');
    FixtureSource source;
    source.AddZone(key, UsTzi(), Names(std::wstring(50, L'S'), L"D"));
    Quarn::RegTimeZone reader(source);
    Quarn::TimeZoneEx rec;
    // The source knows the values under the full 40-character key alone. Success here means that
    // the reader queries with the whole name and cuts only the copy in the record.
    ASSERT_EQ(reader.GetNextTimeZone(rec), 1);
    // The name fields have 32 characters, of which the last is kept for the terminator.
    EXPECT_EQ(std::wcslen(rec.szName), 31u);
    EXPECT_EQ(std::wcslen(rec.szStandardName), 31u);
}

TEST(RegTimeZoneTest, EmptySourceGivesAnEmptyList) {
    FixtureSource source;
    ZoneList list;
    // Having no zones is a success with an empty list, not a failure.
    EXPECT_EQ(Quarn::GetTimeZoneList(list.zones, source), 1);
    EXPECT_TRUE(list.zones.empty());
}

// ---- the current zone against the list ----------------------------------------------------

Quarn::TimeZoneInformation Information(int bias, const wchar_t* std, const wchar_t* dlt) {
    Quarn::TimeZoneInformation info;
    info.nBias = bias;
    // wcsncpy writes 31 characters, padding a shorter name with nulls, and leaves the last element
    // of the 32 as the record was initialized.
    std::wcsncpy(info.szStandardName, std, 31);
    std::wcsncpy(info.szDaylightName, dlt, 31);
    info.stDaylightDate = RuleAt(3, 2, 0, 2);
    info.stStandardDate = RuleAt(11, 1, 0, 2);
    info.nDaylightBias = -60;
    return info;
}

// Both keys have the same bias and the same rule, and "Other" comes first. A match by bias or
// dates alone would stop at the wrong key, so only the comparison of names can find the Eastern
// one. That key alone has per-year rules, which makes it visible whether its whole record was
// taken.
FixtureSource TwoZones() {
    FixtureSource source;
    source.AddZone(L"Other", UsTzi(), Names(L"Other", L"Other"));
    source.AddZone(L"Eastern Standard Time", UsTzi(),
                   Names(L"Eastern Standard Time", L"Eastern Daylight Time"));
    source.AddYears(L"Eastern Standard Time", 2006, 2007,
                    {{2006, Tzi(300, RuleAt(4, 1, 0, 2), RuleAt(10, 5, 0, 2))},
                     {2007, Tzi(300, RuleAt(3, 2, 0, 2), RuleAt(11, 1, 0, 2))}});
    return source;
}

TEST(GetTimeZoneTest, MatchReplacesTheWholeRecord) {
    FixtureSource source = TwoZones();
    source.SetCurrent(Information(300, L"Eastern Standard Time", L"Eastern Daylight Time"));
    Quarn::TimeZone tz;
    ASSERT_EQ(Quarn::GetTimeZone(tz, source), 1);
    EXPECT_STREQ(tz.szName, L"Eastern Standard Time");
    EXPECT_EQ(tz.nBias, 300);
    // The record passed to SetCurrent has no key name and no per-year rules, so these two entries
    // must come from the matched key. The first is that of 2006, which starts in April.
    ASSERT_EQ(tz.lstDynamicDst.size(), 2u);
    EXPECT_EQ(tz.lstDynamicDst[0].stDaylightDate.nMonth, 4);
}

TEST(GetTimeZoneTest, NoMatchKeepsTheSystemValuesAndTheCallersRules) {
    struct Case {
        int bias;
        const wchar_t* std;
        const wchar_t* dlt;
    };
    // Each case differs from the Eastern key in one respect: the bias, the letter case of the
    // standard name, or the daylight name. All three have to agree exactly for a match.
    for (const Case& c : {Case{360, L"Eastern Standard Time", L"Eastern Daylight Time"},
                          Case{300, L"eastern standard time", L"Eastern Daylight Time"},
                          Case{300, L"Eastern Standard Time", L"EDT"}}) {
        FixtureSource source = TwoZones();
        source.SetCurrent(Information(c.bias, c.std, c.dlt));
        Quarn::TimeZone tz;
        // No key has a rule for 1999, so finding this entry afterwards proves that the caller's
        // own list was neither cleared nor replaced.
        tz.lstDynamicDst.push_back(
            QuarnTest::MakeYear(1999, RuleAt(4, 1, 0, 2), RuleAt(10, 5, 0, 2)));
        ASSERT_EQ(Quarn::GetTimeZone(tz, source), 1);
        // The key name stays empty when no key matches, and this is how a caller recognizes such a
        // zone.
        EXPECT_STREQ(tz.szName, L"");
        EXPECT_EQ(tz.nBias, c.bias);
        EXPECT_EQ(tz.nDstType, 2);
        EXPECT_EQ(tz.stDaylightDate.nMonth, 3);
        EXPECT_EQ(tz.stDaylightDate.nDst, -1);
        ASSERT_EQ(tz.lstDynamicDst.size(), 1u);
        EXPECT_EQ(tz.lstDynamicDst[0].stDaylightDate.nYear, 1999);
    }
}

TEST(GetTimeZoneTest, ZoneWithoutDaylightSavingStillCarriesKindTwo) {
    FixtureSource source;
    Quarn::TimeZoneInformation info;
    info.nBias = -540;
    info.stStandardDate = RuleAt(4, 1, 0, 3);  // ignored without a daylight month
    // Without a daylight month this bias must not reach the result, where it is expected as 0.
    info.nDaylightBias = -60;
    source.SetCurrent(info);
    Quarn::TimeZone tz;
    ASSERT_EQ(Quarn::GetTimeZone(tz, source), 1);
    // Kind 2 is set even though the zone has no daylight month. Code that wants to know whether
    // daylight saving applies has to ask IsEnabledDst and cannot go by nDstType.
    EXPECT_EQ(tz.nDstType, 2);
    EXPECT_EQ(tz.nDaylightBias, 0);
    EXPECT_EQ(tz.stStandardDate.nMonth, 0);
    EXPECT_EQ(Quarn::IsEnabledDst(tz), 0);
}

TEST(GetTimeZoneTest, FailsWhenTheSystemCannotTell) {
    // SetCurrent is not called, so GetCurrentZone returns 0. The source does have zones, which
    // shows that the list is no substitute for an unknown current zone.
    FixtureSource source = TwoZones();
    Quarn::TimeZone tz;
    // An arbitrary value that must survive the failed call: the caller's record is written only on
    // success.
    tz.nBias = 77;
    EXPECT_EQ(Quarn::GetTimeZone(tz, source), 0);
    EXPECT_EQ(tz.nBias, 77);
}

TEST(SetTimeZoneTest, WritesBiasAndRuleWithYearZeroAndNoNames) {
    FixtureSource source;
    Quarn::TimeZone tz = QuarnTest::UsEastern();
    // In a zone record, year 0 marks a rule that recurs each year, while a year stands for one
    // fixed day. The years set here must therefore be taken out when the zone is written.
    tz.stDaylightDate.nYear = 2024;
    tz.stStandardDate.nYear = 2024;
    tz.nStandardBias = 5;
    // The key name is set so that the check for an empty standard name below means something: it
    // must not be written in place of the zone's names. Without names, a zone set this way does
    // not match a key later on.
    std::wcsncpy(tz.szName, L"Eastern Standard Time", 31);
    EXPECT_EQ(Quarn::SetTimeZone(tz, source), 1);
    ASSERT_TRUE(source.HasCurrent());
    const Quarn::TimeZoneInformation& info = source.Current();
    EXPECT_EQ(info.nBias, 300);
    EXPECT_EQ(info.nStandardBias, 5);
    EXPECT_EQ(info.nDaylightBias, -60);
    EXPECT_EQ(info.stDaylightDate.nYear, 0);
    EXPECT_EQ(info.stStandardDate.nYear, 0);
    EXPECT_EQ(info.stDaylightDate.nMonth, 3);
    EXPECT_STREQ(info.szStandardName, L"");

    // A zone without a daylight month that still carries a daylight bias and a standard date. Both
    // have to be written as zero.
    Quarn::TimeZone plain = QuarnTest::MakeZone(-60);
    plain.nDaylightBias = -60;
    plain.stStandardDate = RuleAt(10, 5, 0, 3);
    // `info` refers to the record inside the source, which this call overwrites. Checks of the
    // first zone must stay above it.
    Quarn::SetTimeZone(plain, source);
    EXPECT_EQ(source.Current().nDaylightBias, 0);
    EXPECT_EQ(source.Current().stStandardDate.nMonth, 0);
}

// ---- the system's database, on the pinned zone data -------------------------------------

// A record's date and wall time, comparable and printable.
std::tuple<int, int, int, int, int, int> Fields(const Quarn::SysTime& st) {
    // Seconds, milliseconds and nDst are left out, so two dates can be equal here and still differ
    // in their daylight marker. AllFields compares those as well.
    return {st.nYear, st.nMonth, st.nDay, st.nDayOfWeek, st.nHour, st.nMinute};
}

// Compares the key exactly, case included. The pointer belongs to the list and is valid only as
// long as the list holds its records.
const Quarn::TimeZone* FindZone(const ZoneList& list, const wchar_t* key) {
    for (const Quarn::TimeZone* tz : list.zones) {
        if (std::wcscmp(tz->szName, key) == 0) {
            return tz;
        }
    }
    return nullptr;
}

class SystemSourceTest : public QuarnTest::PinnedZoneTest {
protected:
    void SetUp() override {
        // A failed ASSERT in the base returns from the base function only, so the list below is
        // read even then. GoogleTest skips the test body after a fatal failure in SetUp.
        QuarnTest::PinnedZoneTest::SetUp();
        Quarn::GetTimeZoneList(list.zones, source);
    }
    const Quarn::TimeZone& Zone(const wchar_t* key) {
        const Quarn::TimeZone* tz = FindZone(list, key);
        EXPECT_NE(tz, nullptr) << "no zone key " << Narrow(key);
        // ASSERT cannot be used in a function that returns a value. A missing key is recorded as a
        // failure and the test goes on with an empty record, which spares it a null reference.
        return tz ? *tz : none;
    }
    static std::string Narrow(const wchar_t* text) {
        // Cuts each wide character down to one byte, which fits the ASCII names used here.
        return std::string(text, text + std::wcslen(text));
    }

    Quarn::SystemTimeZoneSource source;
    ZoneList list;
    Quarn::TimeZone none;
};

TEST_F(SystemSourceTest, ListsTheWindowsZonesInKeyOrder) {
    ASSERT_GT(list.zones.size(), 120u);
    for (size_t i = 1; i < list.zones.size(); ++i) {
        // Strictly less, so this rules out duplicates as well as a wrong order, including two keys
        // that differ only in case.
        EXPECT_LT(wcscasecmp(list.zones[i - 1]->szName, list.zones[i]->szName), 0);
    }

    const Quarn::TimeZone& eastern = Zone(L"Eastern Standard Time");
    EXPECT_EQ(eastern.nBias, 300);
    EXPECT_EQ(eastern.nDaylightBias, -60);
    Quarn::SysTime stDst, stStd;
    ASSERT_EQ(Quarn::GetDstRange(2024, eastern, stDst, stStd), 1);
    // In March 2024 the Sundays are the 3rd and the 10th, so the second one is the 10th. In
    // November the first Sunday is the 3rd.
    EXPECT_EQ(stDst.nDay, 10);
    EXPECT_EQ(stStd.nDay, 3);
    // The answer for 2006 must come from the per-year rules, as the main rule would give March and
    // November. The first Sunday of April 2006 is the 2nd and the last one of October is the 29th.
    ASSERT_EQ(Quarn::GetDstRange(2006, eastern, stDst, stStd), 1);  // the rule before 2007
    EXPECT_EQ(stDst.nMonth, 4);
    EXPECT_EQ(stDst.nDay, 2);
    EXPECT_EQ(stStd.nMonth, 10);
    EXPECT_EQ(stStd.nDay, 29);

    const Quarn::TimeZone& utc = Zone(L"UTC");
    EXPECT_EQ(utc.nBias, 0);
    EXPECT_EQ(Quarn::IsEnabledDst(utc), 0);
    EXPECT_EQ(source.GetIanaId(L"Tokyo Standard Time"), "Asia/Tokyo");
}

TEST_F(SystemSourceTest, KeysAskedBeforeTheListAnswerAsTheList) {
    // A fresh source reads a zone's file when its key is first asked for; what it answers then
    // is what the listed source answers, and its list later holds every zone.
    Quarn::SystemTimeZoneSource fresh;
    for (const wchar_t* key : {L"Pacific SA Standard Time", L"Tokyo Standard Time", L"UTC"}) {
        std::wstring display, listedDisplay;
        std::vector<unsigned char> tzi, listedTzi;
        ASSERT_EQ(fresh.QueryString(key, L"Display", display), 1) << Narrow(key);
        ASSERT_EQ(source.QueryString(key, L"Display", listedDisplay), 1) << Narrow(key);
        EXPECT_EQ(display, listedDisplay) << Narrow(key);
        ASSERT_EQ(fresh.QueryBinary(key, L"TZI", tzi), 1) << Narrow(key);
        ASSERT_EQ(source.QueryBinary(key, L"TZI", listedTzi), 1) << Narrow(key);
        EXPECT_EQ(tzi, listedTzi) << Narrow(key);
    }
    // Key names match exactly, as the list spells them; a name that is no key is never found.
    for (const wchar_t* key : {L"tokyo standard time", L"No Such Zone", L"No Such Zone", L""}) {
        // "No Such Zone" is asked for twice in a row, so the second lookup follows an earlier miss
        // and must still find nothing.
        EXPECT_EQ(fresh.OpenKey(std::wstring(key) + L"\\Dynamic DST"), 0) << Narrow(key);
        EXPECT_EQ(fresh.GetIanaId(key), "") << Narrow(key);
    }
    // Read after the single lookups above: zones that were already loaded one by one must be
    // neither missing, doubled nor moved in the list.
    ZoneList freshList;
    Quarn::GetTimeZoneList(freshList.zones, fresh);
    ASSERT_EQ(freshList.zones.size(), list.zones.size());
    for (std::size_t i = 0; i < list.zones.size(); ++i) {
        // Compared by position, so the order has to agree as well as the set of keys.
        EXPECT_EQ(std::wstring(freshList.zones[i]->szName), list.zones[i]->szName);
        EXPECT_EQ(freshList.zones[i]->lstDynamicDst.size(), list.zones[i]->lstDynamicDst.size());
    }
}

TEST_F(SystemSourceTest, SouthernZoneHasARangeInEveryYear) {
    // Chile's rule since 2023: from the first Sunday after 1 September to the first Sunday after
    // 1 April, both at local midnight.
    const Quarn::TimeZone& santiago = Zone(L"Pacific SA Standard Time");
    // A zone whose rule changed from year to year could lose its range in one of them, above all
    // where the per-year rules end, so each year is asked on its own.
    for (unsigned year = 2016; year <= 2037; ++year) {
        Quarn::SysTime stDst, stStd;
        EXPECT_EQ(Quarn::GetDstRange(year, santiago, stDst, stStd), 1) << year;
    }
    Quarn::SysTime stDst, stStd;
    ASSERT_EQ(Quarn::GetDstRange(2037, santiago, stDst, stStd), 1);
    // Daylight time runs over the turn of the year, so the range for 2037 starts in that year and
    // ends in the next. 1 September 2037 is a Tuesday, which makes the 6th the first Sunday after
    // it, and 1 April 2038 is a Thursday, which gives the 4th.
    EXPECT_EQ(Fields(stDst), Fields(Record(2037, 9, 6)));
    EXPECT_EQ(Fields(stStd), Fields(Record(2038, 4, 4)));
}

TEST_F(SystemSourceTest, RulesThatChangedInTheRelease) {
    // Moldova follows the EU rule since 2022 (01:00 UTC); its own rule (02:00 and 03:00 local)
    // remains as per-year rules until then.
    const Quarn::TimeZone& moldova = Zone(L"E. Europe Standard Time");
    EXPECT_EQ(moldova.nBias, -120);
    // The EU changes at 01:00 UTC. In March the clock still shows UTC+2, so the wall time is
    // 03:00. In October it shows UTC+3, so the wall time is 04:00.
    EXPECT_EQ(Fields(moldova.stDaylightDate), Fields(RuleAt(3, 5, 0, 3)));
    EXPECT_EQ(Fields(moldova.stStandardDate), Fields(RuleAt(10, 5, 0, 4)));
    unsigned first = 0, last = 0;
    // The bounds belong to the subkey and not to the zone key, hence the longer path.
    ASSERT_EQ(source.QueryNumber(L"E. Europe Standard Time\\Dynamic DST", L"FirstEntry", first), 1);
    ASSERT_EQ(source.QueryNumber(L"E. Europe Standard Time\\Dynamic DST", L"LastEntry", last), 1);
    EXPECT_EQ(first, 2000u);
    EXPECT_EQ(last, 2022u);
    // Morocco keeps +00 all year from 20 September 2026.
    const Quarn::TimeZone& morocco = Zone(L"Morocco Standard Time");
    // The zone's own record already shows the state after that last change, with no daylight rule
    // left.
    EXPECT_EQ(morocco.nBias, 0);
    EXPECT_EQ(Quarn::IsEnabledDst(morocco), 0);
}

TEST_F(SystemSourceTest, NamesFollowTheKey) {
    std::wstring text;
    // No such name is stored in the zone files: it is the key with "Standard" turned into
    // "Daylight". "UTC" does not contain that word, so below its daylight name is the key itself.
    ASSERT_EQ(source.QueryString(L"Eastern Standard Time", L"Dlt", text), 1);
    EXPECT_EQ(text, L"Eastern Daylight Time");
    ASSERT_EQ(source.QueryString(L"UTC", L"Dlt", text), 1);
    EXPECT_EQ(text, L"UTC");
    ASSERT_EQ(source.QueryString(L"Tokyo Standard Time", L"Display", text), 1);
    // Put together from the offset and the IANA id. A bias of -540 minutes is shown with the
    // opposite sign, as +09:00.
    EXPECT_EQ(text, L"(UTC+09:00) Asia/Tokyo");
    EXPECT_EQ(source.OpenKey(L"No Such Zone"), 0);
    // The subkey exists just for zones with per-year rules. Tokyo has none, so its path does not
    // open although its zone key is there, while the Eastern one opens.
    EXPECT_EQ(source.OpenKey(L"Tokyo Standard Time\\Dynamic DST"), 0);
    EXPECT_EQ(source.OpenKey(L"Eastern Standard Time\\Dynamic DST"), 1);
}

// A source that forwards every call to a system source: its zones are read through its values.
class ForwardingSource : public Quarn::TimeZoneSource {
public:
    // Being of another type than SystemTimeZoneSource, it leaves the library only the values to
    // read from. The same source can so be read both ways and the answers compared. It keeps a
    // reference, so the system source has to outlive it.
    explicit ForwardingSource(Quarn::SystemTimeZoneSource& source) : m_source(source) {}
    int OpenKey(const std::wstring& path) const override { return m_source.OpenKey(path); }
    int EnumZoneKey(unsigned index, std::wstring& name) const override {
        return m_source.EnumZoneKey(index, name);
    }
    int QueryString(const std::wstring& path, const std::wstring& name,
                    std::wstring& value) const override {
        return m_source.QueryString(path, name, value);
    }
    int QueryNumber(const std::wstring& path, const std::wstring& name,
                    unsigned& value) const override {
        return m_source.QueryNumber(path, name, value);
    }
    int QueryBinary(const std::wstring& path, const std::wstring& name,
                    std::vector<unsigned char>& value) const override {
        return m_source.QueryBinary(path, name, value);
    }
    int GetCurrentZone(Quarn::TimeZoneInformation& info) const override {
        return m_source.GetCurrentZone(info);
    }
    // Passed on like the queries, so a zone set through either object is the current zone of both.
    int SetCurrentZone(const Quarn::TimeZoneInformation& info) override {
        return m_source.SetCurrentZone(info);
    }

private:
    Quarn::SystemTimeZoneSource& m_source;
};

// Every field of a record, comparable and printable.
std::tuple<int, int, int, int, int, int, int, int, int> AllFields(const Quarn::SysTime& st) {
    // Includes the seconds, the milliseconds and the nDst marker that Fields leaves out, so two
    // records count as equal only when they agree in the marker too.
    return {st.nYear,   st.nMonth,  st.nDayOfWeek,    st.nDay, st.nHour,
            st.nMinute, st.nSecond, st.nMilliseconds, st.nDst};
}

// Compares the part that all zone records share. The standard and daylight names of a TimeZoneEx
// are not looked at, so a caller that has them must check them separately.
void ExpectSameZone(const Quarn::TimeZone& got, const Quarn::TimeZone& want,
                    const std::string& where) {
    EXPECT_STREQ(got.szName, want.szName) << where;
    EXPECT_EQ(got.nBias, want.nBias) << where;
    EXPECT_EQ(got.nDstType, want.nDstType) << where;
    EXPECT_EQ(AllFields(got.stStandardDate), AllFields(want.stStandardDate)) << where;
    EXPECT_EQ(got.nStandardBias, want.nStandardBias) << where;
    EXPECT_EQ(AllFields(got.stDaylightDate), AllFields(want.stDaylightDate)) << where;
    EXPECT_EQ(got.nDaylightBias, want.nDaylightBias) << where;
    // The loop below uses one index for both lists, so different sizes must end the comparison
    // here. The ASSERT leaves only this helper, and the calling test continues.
    ASSERT_EQ(got.lstDynamicDst.size(), want.lstDynamicDst.size()) << where;
    for (size_t i = 0; i < got.lstDynamicDst.size(); ++i) {
        const Quarn::DynamicDst &a = got.lstDynamicDst[i], &b = want.lstDynamicDst[i];
        EXPECT_EQ(a.nDstType, b.nDstType) << where << " rule " << i;
        EXPECT_EQ(AllFields(a.stStandardDate), AllFields(b.stStandardDate)) << where << " " << i;
        EXPECT_EQ(a.nStandardBias, b.nStandardBias) << where << " rule " << i;
        EXPECT_EQ(AllFields(a.stDaylightDate), AllFields(b.stDaylightDate)) << where << " " << i;
        EXPECT_EQ(a.nDaylightBias, b.nDaylightBias) << where << " rule " << i;
    }
}

TEST_F(SystemSourceTest, ReaderYieldsTheZonesOfTheValues) {
    // The reader takes a system source's zones from its models: they equal those that its
    // values give, names and per-year rules included.
    ForwardingSource values(source);
    Quarn::RegTimeZone direct(source), through(values);
    // Both records are used again for each zone. Per-year rules that one of the readers left over
    // from the zone before would show up as a difference.
    Quarn::TimeZoneEx got, want;
    size_t count = 0;
    // The two readers each keep their own position and advance in step. The one that reads the
    // values drives the loop, and the direct one has to deliver a zone every time.
    while (through.GetNextTimeZone(want)) {
        ASSERT_EQ(direct.GetNextTimeZone(got), 1) << count;
        const std::string where = Narrow(want.szName);
        ExpectSameZone(got, want, where);
        EXPECT_STREQ(got.szStandardName, want.szStandardName) << where;
        EXPECT_STREQ(got.szDaylightName, want.szDaylightName) << where;
        ++count;
    }
    // The loop ends with the value reader, so an extra zone of the direct one would go unnoticed
    // without this call.
    EXPECT_EQ(direct.GetNextTimeZone(got), 0);
    // A reader also returns 0 at an unreadable key, so the count is needed to show that the loop
    // reached the end of the list.
    EXPECT_EQ(count, list.zones.size());
}

TEST_F(SystemSourceTest, CurrentZoneIsTheZoneOfTheValues) {
    // GetTimeZone on a system source takes the key of its zone from its models: the answer
    // equals the one that the first matching key of its values gives, for the zone of each key
    // (which is that key), POSIX rules whose abbreviations name a key or none, and zones set on
    // the source, with and without a key's names.
    std::vector<std::pair<std::string, std::wstring>> cases = {
        {"UTC0", L"UTC"}, {"<UTC-11>11", L"UTC-11"}, {"", L"UTC"}, {"EST5EDT,M3.2.0,M11.1.0", L""},
        {"JST-9", L""},
    };
    for (const Quarn::TimeZone* tz : list.zones) {
        // The leading colon is the form of TZ that names a zone file. Each key's own IANA zone
        // must lead back to that key.
        cases.emplace_back(":" + source.GetIanaId(tz->szName), tz->szName);
    }
    ForwardingSource values(source);
    // Only `tz` is replaced in this copy in each round, so the other variables stay as the process
    // has them.
    Quarn::Impl::ZoneEnv env = Quarn::Impl::CurrentZoneEnv();
    for (const auto& [tzValue, key] : cases) {
        env.tz = tzValue;
        // Made anew in each round, and it has to live through both GetTimeZone calls so that they
        // see the same TZ.
        const Quarn::Impl::ZoneEnvPin pin(env);
        Quarn::TimeZone got, want;
        ASSERT_EQ(Quarn::GetTimeZone(got, source), 1) << tzValue;
        ASSERT_EQ(Quarn::GetTimeZone(want, values), 1) << tzValue;
        // The comparison of the two answers alone would pass if both ways found the same wrong
        // key, so the expected key is checked as well.
        EXPECT_EQ(std::wstring(got.szName), key) << tzValue;
        ExpectSameZone(got, want, tzValue);
    }

    // Bias and both names equal those of the Tokyo key, which is all that a match needs. The
    // second record has no names and a bias of -330, so it matches none.
    Quarn::TimeZoneInformation tokyo;
    tokyo.nBias = -540;
    Quarn::Impl::CopyName(tokyo.szStandardName, L"Tokyo Standard Time");
    Quarn::Impl::CopyName(tokyo.szDaylightName, L"Tokyo Daylight Time");
    Quarn::TimeZoneInformation unnamed;
    unnamed.nBias = -330;
    // The first element spells out std::pair because the element type of the list is deduced from
    // it. The braces of the second element then convert to that type.
    for (const auto& [info, key] : {std::pair{tokyo, L"Tokyo Standard Time"}, {unnamed, L""}}) {
        ASSERT_EQ(source.SetCurrentZone(info), 1);
        Quarn::TimeZone got, want;
        // With Tokyo's names the match replaces the whole record, and the two blank rules give way
        // to that key's empty list. The unnamed zone leaves them in place. ExpectSameZone thus
        // compares 0 with 0 rules and then 2 with 2.
        got.lstDynamicDst.resize(2);  // kept without a match
        want.lstDynamicDst.resize(2);
        ASSERT_EQ(Quarn::GetTimeZone(got, source), 1);
        ASSERT_EQ(Quarn::GetTimeZone(want, values), 1);
        EXPECT_EQ(std::wstring(got.szName), key);
        ExpectSameZone(got, want, Narrow(key));
    }
}

// ---- the process's zone, in a helper process per TZ value ---------------------------------

struct PeerZone {
    // The first line of the answer to the "zone" command: the key name, or empty when the zone
    // matches no key.
    std::string name;
    int bias = 0;
    // 0 for a zone without daylight saving.
    int daylightMonth = 0;
    // Empty for a zone that has no IANA name, such as one given by a POSIX rule.
    std::string id;
};

// Reads one answer of three lines, so `args` should hold a single "zone" command; later output is
// ignored. If the helper fails, the failure is recorded and the fields that it did not print stay
// empty or zero.
PeerZone RunPeerZone(const std::vector<std::string>& args) {
    std::string output;
    EXPECT_EQ(QuarnTest::RunPeer(QUARN_TIMEZONE_PEER, args, &output), 0) << output;
    std::istringstream in(output);
    PeerZone zone;
    std::string line;
    // Taken as a whole line, because key names contain spaces and the line may be empty.
    std::getline(in, zone.name);
    std::getline(in, line);
    // The numbers are read from a stream of their own. Reading them from `in` would leave the line
    // end behind, and the next getline would return an empty id.
    std::istringstream numbers(line);
    numbers >> zone.bias >> zone.daylightMonth;
    std::getline(in, zone.id);
    return zone;
}

class ProcessZoneTest : public QuarnTest::PinnedZoneTest {
protected:
    // A copy of a zone file of the pinned tree at `path` (directories made as needed).
    static void CopyZone(const std::string& id, const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Without options copy_file throws if the target exists, so each path can be used only
        // once per scratch directory.
        std::filesystem::copy_file(QuarnTest::PinnedZoneDir() + "/" + id, path);
    }
};

TEST_F(ProcessZoneTest, EveryFormOfTz) {
    // A tree of its own named ".../zoneinfo", outside TZDIR.
    QuarnTest::ScratchDir dir;
    // The directory has to be called "zoneinfo": the file is outside TZDIR, and the expected id
    // "Asia/Tokyo" is the part of the path after that name.
    CopyZone("Asia/Tokyo", dir / "zoneinfo/Asia/Tokyo");
    struct Case {
        // The first argument of the helper, in which "=" comes before the value that TZ gets. "="
        // alone therefore sets TZ to an empty value, which is not the same as "-", which unsets
        // it.
        std::string tz;
        const char* name;
        int bias;
        int daylightMonth;
        const char* id;
    };
    // POSIX offsets count west as positive, like nBias: "-3:30" is 3 * 60 + 30 = 210 minutes east
    // and gives -210. Dublin's data has its standard time in summer, but the record must still
    // show bias 0 and a start in March. Detroit and Berlin show that the id stays the one given,
    // while the name is that of the matching key.
    const Case cases[] = {
        {"=", "UTC", 0, 0, ""},
        {"=:", "UTC", 0, 0, ""},
        {"=:America/New_York", "Eastern Standard Time", 300, 3, "America/New_York"},
        {"=Europe/Berlin", "W. Europe Standard Time", -60, 3, "Europe/Berlin"},
        // Absolute paths inside TZDIR and inside another zoneinfo tree.
        {"=" + QuarnTest::PinnedZoneDir() + "/Asia/Tokyo", "Tokyo Standard Time", -540, 0,
         "Asia/Tokyo"},
        {"=:" + QuarnTest::PinnedZoneDir() + "/posix/Asia/Tokyo", "Tokyo Standard Time", -540, 0,
         "Asia/Tokyo"},
        {"=" + dir / "zoneinfo/Asia/Tokyo", "Tokyo Standard Time", -540, 0, "Asia/Tokyo"},
        {"=America/Detroit", "Eastern Standard Time", 300, 3,  // not the representative zone
         "America/Detroit"},
        {"=Europe/Dublin", "GMT Standard Time", 0, 3, "Europe/Dublin"},  // negative daylight time
        {"=posix/Asia/Tokyo", "Tokyo Standard Time", -540, 0, "Asia/Tokyo"},
        {"=EST5EDT,M3.2.0,M11.1.0", "", 300, 3, ""},  // a POSIX rule
        {"=JST-9", "", -540, 0, ""},
        {"=<+0330>-3:30", "", -210, 0, ""},
        {"=no such zone!", "UTC", 0, 0, ""},  // the C library's fallback
        {"=/dev/zero", "UTC", 0, 0, ""},      // not a zone file: not read at all
    };
    for (const Case& c : cases) {
        // A process of its own for each case, since the helper sets TZ before it does anything
        // else.
        const PeerZone zone = RunPeerZone({c.tz, "zone"});
        EXPECT_EQ(zone.name, c.name) << c.tz;
        EXPECT_EQ(zone.bias, c.bias) << c.tz;
        EXPECT_EQ(zone.daylightMonth, c.daylightMonth) << c.tz;
        EXPECT_EQ(zone.id, c.id) << c.tz;
    }
}

TEST_F(ProcessZoneTest, ZoneWithoutTzComesFromTheSystemsFiles) {
    // Stand-ins for /etc/localtime and /etc/timezone.
    QuarnTest::ScratchDir dir;
    const std::string tokyoCopy = dir / "tokyo", berlinLink = dir / "berlin";
    // Never created, so it takes the place of a system file that does not exist.
    const std::string missing = dir / "missing";
    CopyZone("Asia/Tokyo", tokyoCopy);
    // The target lies in the pinned tree, so the zone's name can be read from the path that the
    // link points to.
    std::filesystem::create_symlink(QuarnTest::PinnedZoneDir() + "/Europe/Berlin", berlinLink);
    QuarnTest::WriteFile(dir / "tokyo.name", "Asia/Tokyo\n");
    // Blanks, a tab and a carriage return follow the name, and a second zone stands in the next
    // line. Only the trimmed first line may count.
    QuarnTest::WriteFile(dir / "york.name", "America/New_York \t\r\nEurope/Berlin\n");
    // Has the form of a zone id, but no file in the tree goes by that name.
    QuarnTest::WriteFile(dir / "bad.name", "Europe/Nowhere\n");
    struct Case {
        std::string localtime, timezone;
        const char* id;
        // Unit and sign are the opposite of nBias: New York's -18000 seconds here is a bias of 300
        // minutes.
        int offset;  // seconds east, of the current rule's standard time
    };
    const Case cases[] = {
        {berlinLink, missing, "Europe/Berlin", 3600},              // named by its link target
        {berlinLink, dir / "tokyo.name", "Europe/Berlin", 3600},   // the link wins
        {tokyoCopy, dir / "tokyo.name", "Asia/Tokyo", 32400},      // a copy named by the file
        {tokyoCopy, missing, "", 32400},                           // an unnamed copy
        {missing, dir / "york.name", "America/New_York", -18000},  // the first line, trimmed
        {missing, dir / "bad.name", "", 0},                        // no such zone: UTC
        {missing, missing, "", 0},
        {dir / "york.name", missing, "", 0},  // not a zone file
    };
    for (const Case& c : cases) {
        // Runs in the test process itself, since the paths and the zone directory are passed in
        // and need no change to the environment.
        const Quarn::Impl::ProcessZone zone =
            Quarn::Impl::SystemDefaultZone(c.localtime, c.timezone, QuarnTest::PinnedZoneDir());
        EXPECT_EQ(zone.strId, c.id) << c.localtime << " " << c.timezone;
        // Checked besides the id because an unnamed copy still has rules: a copy of Tokyo without
        // a name file gives an empty id but an offset of 9 * 3600 = 32400.
        EXPECT_EQ(zone.data.CurrentRule().std.nOffset, c.offset)
            << c.localtime << " " << c.timezone;
    }
}

TEST_F(ProcessZoneTest, ZoneKeysComeFromTzdir) {
    // A tree that holds one zone of a Windows id, and New York's rules under Tokyo's name.
    QuarnTest::ScratchDir dir;
    // With the contents of another zone, the output tells whether the rules were read from this
    // tree or came from elsewhere.
    CopyZone("America/New_York", dir / "Asia/Tokyo");
    std::string output;
    ASSERT_EQ(
        QuarnTest::RunPeer(QUARN_TIMEZONE_PEER, {"=UTC", "--tzdir", dir.Path(), "list"}, &output),
        0);
    // The key follows from the file's name and the numbers from its contents: Tokyo's key with New
    // York's bias 300 and start month 3. Keys whose zone has no file in the tree are left out of
    // the list and of the count.
    EXPECT_EQ(output, "Tokyo Standard Time: 300 3\n1 zones\n");
}

TEST_F(ProcessZoneTest, ZoneWhoseRulesDifferFromItsKeyKeepsThem) {
    // A zoneinfo tree in which "Europe/Rome" (of the key "W. Europe Standard Time", whose zone is
    // Europe/Berlin) holds New York's rules.
    QuarnTest::ScratchDir dir;
    // Needed so that the key "W. Europe Standard Time" exists in this tree at all. Without
    // Berlin's file the name below would be empty for that reason alone, and the test would say
    // nothing about differing rules.
    CopyZone("Europe/Berlin", dir / "Europe/Berlin");
    CopyZone("America/New_York", dir / "Europe/Rome");
    const PeerZone zone = RunPeerZone({"=Europe/Rome", "--tzdir", dir.Path(), "zone"});
    // The id alone would lead to the key, but the rules do not agree with it. The zone keeps its
    // own rules and goes without a key name, while its id remains.
    EXPECT_EQ(zone.name, "");
    EXPECT_EQ(zone.bias, 300);
    EXPECT_EQ(zone.daylightMonth, 3);
    EXPECT_EQ(zone.id, "Europe/Rome");
}

TEST_F(ProcessZoneTest, DamagedZoneFilesFallBackToUtc) {
    QuarnTest::ScratchDir dir;
    // UTC is what a damaged file falls back to, and its name can only be found if the tree has the
    // file of that key.
    CopyZone("Etc/UTC", dir / "Etc/UTC");  // the zone of the key "UTC"
    const std::string image = QuarnTest::ReadFile(QuarnTest::PinnedZoneDir() + "/America/New_York");
    // Ensures that the cut at 120 bytes and the changed byte below lie inside the image.
    ASSERT_GT(image.size(), 200u);
    std::string badCount = image;
    // The header's six 4-byte counts start at offset 20, and the type count is the fifth. 20 + 4 *
    // 4 + 3 = 39 is its lowest byte, as the numbers are big-endian.
    badCount[20 + 4 * 4 + 3] = '\xFF';  // a first-block type count that does not fit the file
    // The footer of a zone file is closed by a line end, and this drops it. The rest of the data
    // is intact.
    std::string noFooterEnd = image.substr(0, image.size() - 1);
    // Together they break the file in different places: cut off within the data, no valid header
    // at all, a count that is too large, and an unfinished footer.
    const std::pair<const char*, std::string> files[] = {
        {"Truncated", image.substr(0, 120)},
        {"Garbage", std::string(300, 'x')},
        {"BadCount", badCount},
        {"NoFooterEnd", noFooterEnd},
    };
    for (const auto& [name, data] : files) {
        QuarnTest::WriteFile(dir / name, data);
        const PeerZone zone = RunPeerZone({std::string("=") + name, "--tzdir", dir.Path(), "zone"});
        EXPECT_EQ(zone.name, "UTC") << name;
        EXPECT_EQ(zone.bias, 0) << name;
    }
}

TEST_F(ProcessZoneTest, SetTimeZoneIsTheProcesssCurrentZone) {
    // TZ names New York, so the answer shows that a zone set with SetTimeZone takes precedence. It
    // has no names and therefore matches no key.
    const PeerZone zone = RunPeerZone({"=:America/New_York", "set", "-330", "zone"});
    EXPECT_EQ(zone.name, "");
    EXPECT_EQ(zone.bias, -330);
    EXPECT_EQ(zone.daylightMonth, 0);
}

TEST_F(ProcessZoneTest, KeptZoneFollowsTzAndSetTimeZone) {
    // GetTimeZone keeps its answer between zone changes: each change must give the new zone.
    std::string output;
    // The second "zone" follows the first with no change between them and may be answered from the
    // kept zone. Each later one comes after a change of TZ or a SetTimeZone, and must not be.
    ASSERT_EQ(QuarnTest::RunPeer(QUARN_TIMEZONE_PEER,
                                 {"=:America/New_York", "zone", "zone", "settz", "Asia/Tokyo",
                                  "zone", "set", "-330", "zone", "settz", "Europe/Berlin", "zone"},
                                 &output),
              0);
    // Five answers of three lines each. The third line comes from GetProcessZoneId, which goes on
    // following TZ after SetTimeZone: the last two answers have the same bias of -330 but the ids
    // of Tokyo and then Berlin.
    EXPECT_EQ(output,
              "Eastern Standard Time\n300 3\nAmerica/New_York\n"
              "Eastern Standard Time\n300 3\nAmerica/New_York\n"
              "Tokyo Standard Time\n-540 0\nAsia/Tokyo\n"
              "\n-330 0\nAsia/Tokyo\n"  // SetTimeZone stays in force over TZ
              "\n-330 0\nEurope/Berlin\n");
}

TEST_F(ProcessZoneTest, KeptZoneIsTheZoneOfTheVariablesItWasReadWith) {
    // A zone variable changes after GetTimeZone has read TZ and TZDIR but before it reads the
    // zone, and changes back before the next call: both calls must give the zone of TZ=Tokyo in
    // the pinned tree. The changed TZDIR names a tree whose Asia/Tokyo holds New York's rules.
    QuarnTest::ScratchDir dir;
    CopyZone("America/New_York", dir / "Asia/Tokyo");
    // In each pair, the first part is the variable and value to switch to during the read, and the
    // second is the command that switches back before the next call.
    const std::pair<std::vector<std::string>, std::vector<std::string>> changes[] = {
        {{"TZ", "America/New_York"}, {"settz", "Asia/Tokyo"}},
        {{"TZDIR", dir.Path()}, {"settzdir", QuarnTest::PinnedZoneDir()}},
    };
    for (const auto& [change, back] : changes) {
        // "interleave" must come before the first "zone", whose cache miss triggers the change.
        // The hook removes itself when it runs, so the second "zone" is not disturbed.
        std::vector<std::string> args = {"=Asia/Tokyo", "interleave", change[0], change[1], "zone"};
        args.insert(args.end(), back.begin(), back.end());
        // The variables are now as they were at first, so a kept zone counts as current. Had the
        // first call stored the zone read under the changed variables, this one would return New
        // York's rules.
        args.push_back("zone");
        const std::vector<std::string> lines = QuarnTest::RunZonePeer(args);
        ASSERT_EQ(lines.size(), 6u) << change[0];
        // Each answer has three lines, so they start at 0 and 3. The id in the third line is not
        // checked: the helper asks for it after the change, when TZ may already name another zone.
        for (const std::size_t answer : {0u, 3u}) {
            EXPECT_EQ(lines[answer], "Tokyo Standard Time") << change[0] << " answer " << answer;
            EXPECT_EQ(lines[answer + 1], "-540 0") << change[0] << " answer " << answer;
        }
    }
}

TEST(KeptZoneTest, ZoneWithoutMatchKeepsEachCallersRules) {
    // Two calls with no zone change: the second is answered from the kept zone and equals the
    // first, whatever zone the process runs in.
    Quarn::TimeZone first, again;
    // The first of these calls may read the zone and the second may reuse it. The comparison makes
    // no assumption about which zone it is.
    ASSERT_EQ(Quarn::GetTimeZone(first), 1);
    ASSERT_EQ(Quarn::GetTimeZone(again), 1);
    EXPECT_STREQ(again.szName, first.szName);
    EXPECT_EQ(again.nBias, first.nBias);
    // A zone that matches no key (the library's zone of this process only): every call keeps
    // the per-year rules that its own record had, also when the answer comes from the kept one.
    ASSERT_EQ(Quarn::SetTimeZone(QuarnTest::MakeZone(-330)), 1);
    // Three different sizes in turn, with no zone change between them. If the one rule of the
    // first caller were kept with the zone, the second would get 1 instead of 2. The zone of -330
    // remains set for the process after the test.
    for (const std::size_t rules : {1u, 2u, 0u}) {
        Quarn::TimeZone tz;
        tz.lstDynamicDst.resize(rules);
        ASSERT_EQ(Quarn::GetTimeZone(tz), 1);
        EXPECT_STREQ(tz.szName, L"");
        EXPECT_EQ(tz.nBias, -330);
        EXPECT_EQ(tz.lstDynamicDst.size(), rules);
    }
}

// ---- modern forms beside the list, the reader and the current zone -------------------------

TEST(ZoneNameViewTest, ViewsEndAtTheFirstNullOrTheField) {
    static constexpr wchar_t kTokyo[32] = L"Tokyo";
    // Evaluated by the compiler, so NameView has to stay usable in constant expressions.
    static_assert(Quarn::NameView(kTokyo) == L"Tokyo");
    Quarn::TimeZoneEx rec;
    EXPECT_TRUE(Quarn::KeyName(rec).empty());
    // Ten characters: "Key", a null, "Stale" and the closing null. The view must end at the first
    // null and not show what is left behind it.
    std::wmemcpy(rec.szName, L"Key\0Stale", 10);
    EXPECT_EQ(Quarn::KeyName(rec), L"Key");
    // A search for a terminator without a limit would run on into the next field. The view has to
    // stop after the 32 characters of its own.
    std::wmemset(rec.szStandardName, L'S', 32);  // no terminator at all, the next field behind
    std::wmemcpy(rec.szDaylightName, L"Daylight", 9);
    EXPECT_EQ(Quarn::StandardName(rec), std::wstring(32, L'S'));
    EXPECT_EQ(Quarn::DaylightName(rec), L"Daylight");
    Quarn::TimeZoneInformation info;
    std::wmemcpy(info.szStandardName, L"EST", 4);
    std::wmemcpy(info.szDaylightName, L"EDT", 4);
    EXPECT_EQ(Quarn::StandardName(info), L"EST");
    EXPECT_EQ(Quarn::DaylightName(info), L"EDT");
}

// Sources of the reader's cases: the modern forms answer from each as the list and the reader do.
std::vector<std::pair<const char*, std::function<void(FixtureSource&)>>> ListSources() {
    // FindTimeZoneFindsEachListedKeyOnly picks entries by position: 1 is the key without "TZI" and
    // 4 the long names. Add new cases at the end, or adjust those indices.
    return {
        {"empty", [](FixtureSource&) {}},
        {"a key without TZI ends the list",
         [](FixtureSource& source) {
             // The standard name differs from the key here, so a form that returned one for the
             // other would be noticed.
             source.AddZone(L"A", UsTzi(), Names(L"A Standard", L"A Daylight"));
             source.AddZone(L"B", {}, Names(L"B", L"B"));
             // Has all its values but comes after the unreadable B, so neither the list nor the
             // modern forms may show it.
             source.AddZone(L"C", UsTzi(), Names(L"C", L"C"));
         }},
        {"a key without names ends the list",
         [](FixtureSource& source) {
             source.AddZone(L"Std Only", UsTzi(), {{L"Std", L"Std Only Name"}});
             source.AddZone(L"No Names", UsTzi(), {});
             source.AddZone(L"After", UsTzi(), Names(L"After", L"After"));
         }},
        {"per-year rules",
         [](FixtureSource& source) {
             source.AddZone(L"Z", UsTzi(), Names(L"Z", L"Z"));
             source.AddYears(L"Z", 2006, 2010,
                             {{2007, Tzi(300, RuleAt(3, 2, 0, 2), RuleAt(11, 1, 0, 2))},
                              {2010, Tzi(300, RuleAt(3, 3, 0, 2), RuleAt(11, 2, 0, 2), -30)}});
             source.AddZone(L"Y", UsTzi(), Names(L"Y", L"Y"));  // after rules: none of its own
         }},
        {"long names",
         [](FixtureSource& source) {
             // The record holds only 31 characters of the key and of the standard name, and the
             // shortened key is what a later search has to use.
             source.AddZone(std::wstring(40, L'K'), UsTzi(), Names(std::wstring(50, L'S'), L"D"));
         }},
    };
}

TEST(ModernZoneListTest, ZonesAreThoseOfTheListWithTheReadersNames) {
    for (const auto& [name, fill] : ListSources()) {
        FixtureSource source;
        fill(source);
        ZoneList list;
        Quarn::GetTimeZoneList(list.zones, source);
        const std::vector<Quarn::TimeZoneEx> zones = Quarn::GetTimeZones(source);
        ASSERT_EQ(zones.size(), list.zones.size()) << name;
        // The list's records have no standard and daylight names to compare with. A reader on the
        // same source supplies them, advancing one zone per step of the loop.
        Quarn::RegTimeZone reader(source);
        Quarn::TimeZoneEx rec;
        for (std::size_t i = 0; i < zones.size(); ++i) {
            ExpectSameZone(zones[i], *list.zones[i], name);
            ASSERT_EQ(reader.GetNextTimeZone(rec), 1) << name;
            EXPECT_EQ(Quarn::StandardName(zones[i]), Quarn::StandardName(rec)) << name;
            EXPECT_EQ(Quarn::DaylightName(zones[i]), Quarn::DaylightName(rec)) << name;
        }
    }
}

TEST(ModernZoneListTest, FindTimeZoneFindsEachListedKeyOnly) {
    for (const auto& [name, fill] : ListSources()) {
        FixtureSource source;
        fill(source);
        ZoneList list;
        Quarn::GetTimeZoneList(list.zones, source);
        for (const Quarn::TimeZone* tz : list.zones) {
            // Uses the key as the list shows it, so for the long name the search is made with the
            // 31 characters that were kept.
            const std::optional<Quarn::TimeZoneEx> found =
                Quarn::FindTimeZone(Quarn::KeyName(*tz), source);
            ASSERT_TRUE(found.has_value()) << name;
            ExpectSameZone(*found, *tz, name);
        }
    }
    FixtureSource source;
    // The case with A readable, B without "TZI" and C behind it.
    ListSources()[1].second(source);
    struct Case {
        std::wstring_view key;
        bool found;
    };
    // The second case is a view of length 1 on "AB": it must be taken as "A", as reading on to the
    // terminator would look for "AB" and fail.
    const Case cases[] = {
        {L"A", true},   {std::wstring_view(L"AB", 1), true},  // the view, not up to a terminator
        {L"a", false},                                        // exact, case included
        {L"A ", false}, {L"", false},
        {L"B", false},  // unreadable
        {L"C", false},  // after the unreadable key: not in the list
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quarn::FindTimeZone(c.key, source).has_value(), c.found)
            << std::string(c.key.begin(), c.key.end());
    }
    FixtureSource longKey;
    ListSources()[4].second(longKey);
    // The search compares with the name in the record, which was cut to 31 characters. The full
    // 40-character name of the key in the source is therefore not found, and the shortened one is.
    EXPECT_FALSE(Quarn::FindTimeZone(std::wstring(40, L'K'), longKey).has_value());
    EXPECT_TRUE(Quarn::FindTimeZone(std::wstring(31, L'K'), longKey).has_value());
}

TEST(ModernZoneListTest, CurrentZoneIsGetTimeZonesOnAFreshRecord) {
    const Quarn::TimeZoneInformation infos[] = {
        Information(300, L"Eastern Standard Time", L"Eastern Daylight Time"),  // a key's
        Information(360, L"Eastern Standard Time", L"Eastern Daylight Time"),  // no key's
    };
    for (const Quarn::TimeZoneInformation& info : infos) {
        FixtureSource source = TwoZones();
        source.SetCurrent(info);
        // A fresh record has no per-year rules for GetTimeZone to keep. That makes it comparable
        // with GetCurrentTimeZone, which has no record of a caller to start from.
        Quarn::TimeZone want;
        ASSERT_EQ(Quarn::GetTimeZone(want, source), 1);
        const std::optional<Quarn::TimeZone> got = Quarn::GetCurrentTimeZone(source);
        ASSERT_TRUE(got.has_value()) << info.nBias;
        ExpectSameZone(*got, want, std::to_string(info.nBias));
    }
    // TwoZones sets no current zone, so the failure of GetTimeZone appears here as an empty
    // optional.
    EXPECT_FALSE(Quarn::GetCurrentTimeZone(TwoZones()).has_value());  // the system cannot tell
}

TEST_F(SystemSourceTest, ModernFormsAnswerAsTheList) {
    const std::vector<Quarn::TimeZoneEx> zones = Quarn::GetTimeZones(source);
    ASSERT_EQ(zones.size(), list.zones.size());
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const std::string where = Narrow(list.zones[i]->szName);
        ExpectSameZone(zones[i], *list.zones[i], where);
        // In the system source the standard name of a zone is its key, unlike in the in-memory
        // sources, where the two can differ.
        EXPECT_EQ(Quarn::StandardName(zones[i]), Quarn::KeyName(zones[i])) << where;
    }
    // No source is passed, so the search uses the library's default one. It has to give the same
    // record as this fixture's own source.
    const std::optional<Quarn::TimeZoneEx> tokyo = Quarn::FindTimeZone(L"Tokyo Standard Time");
    ASSERT_TRUE(tokyo.has_value());
    ExpectSameZone(*tokyo, Zone(L"Tokyo Standard Time"), "Tokyo");
    EXPECT_EQ(Quarn::DaylightName(*tokyo), L"Tokyo Daylight Time");
    EXPECT_FALSE(Quarn::FindTimeZone(L"No Such Zone").has_value());
}

}  // namespace
