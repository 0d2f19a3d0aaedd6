// Tests of the date, time and size formatting.

#include "quarn/timeformat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <limits>
#include <string>
#include <string_view>

#include "quarn/convert.h"
#include "time_fixtures.h"

namespace {

using Quarn::SysTime;
using QuarnTest::Record;

// Checks the texts made from date patterns and from sizes. Table rows go through the sibling forms
// of each function (string output, caller's buffer, returned value, and UTF-8 for dates), so the
// forms must agree on the text. They differ in how they report failure, and separate tests pin
// that down for empty results, small or null buffers and values with no text. The shared record
// has one-digit month, day, hour, minute and second, so padded and unpadded tokens give different
// texts.
const SysTime kMarch5 = Record(2024, 3, 5, 7, 8, 9, 45);

// Pins down each token at its edges. One and two "y" give year / 100, so 2024 gives 20 and 999
// gives 9 or 09. "h" subtracts 12 only above 12, which leaves midnight as 0. "f" cuts digits
// instead of rounding: 456 gives 4, 45, 456. "F" takes the same digits but prints nothing when
// they come to zero, so 7 ms vanishes in F and FF but is 007 in FFF. A run that is no known token
// is copied unchanged.
TEST(DateTimeFormatTest, TokenTable) {
    struct Case {
        const wchar_t* pattern;
        SysTime st;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"yyyy-MM-dd HH:mm:ss.fff", kMarch5, L"2024-03-05 07:08:09.045"},
        {L"y", kMarch5, L"20"},  // the century, not the year in the century
        {L"y", Record(999, 1, 1), L"9"},
        {L"yy", kMarch5, L"20"},
        {L"yy", Record(999, 1, 1), L"09"},
        {L"yyy", Record(999, 1, 1), L"999"},
        {L"yyy", Record(33, 1, 1), L"033"},
        {L"yyyy", Record(33, 1, 1), L"0033"},
        {L"yyyy", Record(-5, 1, 1), L"-005"},  // printf pads the sign into the width
        {L"yyyyy", kMarch5, L"yyyyy"},
        {L"M/MM", kMarch5, L"3/03"},
        {L"MMM", kMarch5, L"MMM"},
        {L"d/dd", kMarch5, L"5/05"},
        {L"ddd", kMarch5, L"ddd"},
        {L"H/HH", kMarch5, L"7/07"},
        {L"H/HH", Record(2024, 1, 1, 23), L"23/23"},
        {L"h/hh", Record(2024, 1, 1, 0), L"0/00"},
        {L"h/hh", Record(2024, 1, 1, 12), L"12/12"},
        {L"h/hh", Record(2024, 1, 1, 13), L"1/01"},
        {L"h:mm tt", Record(2024, 1, 1, 0, 5), L"0:05 AM"},
        {L"h:mm tt", Record(2024, 1, 1, 12, 5), L"12:05 PM"},
        {L"h:mm tt", Record(2024, 1, 1, 13, 5), L"1:05 PM"},
        {L"t", Record(2024, 1, 1, 11, 59), L"A"},
        {L"t", Record(2024, 1, 1, 12), L"P"},
        {L"ttt", kMarch5, L"ttt"},
        {L"m/mm/s/ss", kMarch5, L"8/08/9/09"},
        {L"mmm sss", kMarch5, L"mmm sss"},
        {L"f/ff/fff", Record(2024, 1, 1, 0, 0, 0, 456), L"4/45/456"},
        {L"f/ff/fff", Record(2024, 1, 1, 0, 0, 0, 7), L"0/00/007"},
        {L"F/FF/FFF", Record(2024, 1, 1, 0, 0, 0, 456), L"4/45/456"},
        {L"F/FF/FFF", Record(2024, 1, 1, 0, 0, 0, 7), L"//007"},
        {L"F/FF/FFF", Record(2024, 1, 1, 0, 0, 0, 0), L"//"},
        {L"ss.FFF", Record(2024, 1, 1, 0, 0, 9, 0), L"09."},
        {L"ss.F", Record(2024, 1, 1, 0, 0, 9, 450), L"09.4"},
        {L"ss.FF", Record(2024, 1, 1, 0, 0, 9, 450), L"09.45"},
        {L"ffff FFFF", kMarch5, L"ffff FFFF"},
        // A token is the whole run of token letters, even of different letters.
        {L"yyyyMMdd", kMarch5, L"yyyyMMdd"},
        {L"HHmm", kMarch5, L"HHmm"},
        {L"YYYY", kMarch5, L"YYYY"},
        {L"S T Y", kMarch5, L"S T Y"},
        {L"HHS", kMarch5, L"HHS"},
        // Everything else is a literal, quotes and digits included.
        {L"'dd' 12 [HH]", kMarch5, L"'05' 12 [07]"},
        {L"Date: ", kMarch5, L"DaAe: "},  // the "t" inside a word is a token too
        {L"D", kMarch5, L"D"},
        {L"12:34 - !", kMarch5, L"12:34 - !"},
        {L"\u00e9HH\u20ac", kMarch5, L"\u00e907\u20ac"},
        {L"dd", Record(2024, 1, 31), L"31"},
    };
    for (const Case& c : cases) {
        // Old text in the output string must be replaced, not added to.
        std::wstring out = L"stale";
        EXPECT_EQ(Quarn::GetDateTimeFormat(out, c.pattern, c.st), 1) << c.pattern;
        EXPECT_EQ(out, c.expected) << c.pattern;
        EXPECT_EQ(Quarn::GetDateTimeFormat(c.pattern, c.st), c.expected) << c.pattern;
        EXPECT_EQ(Quarn::FormatDateTime(c.pattern, c.st), c.expected) << c.pattern;
        // Pattern and expected text are both converted to UTF-8, so the row with accented and
        // currency characters also checks that multi-byte sequences pass through whole.
        EXPECT_EQ(Quarn::FormatDateTime(Quarn::wcs_to_utf8(c.pattern), c.st),
                  Quarn::wcs_to_utf8(c.expected))
            << c.pattern;
    }
    // The view forms read only the view, not up to a terminator behind it.
    EXPECT_EQ(Quarn::FormatDateTime(std::wstring_view(L"HH:mmss", 5), kMarch5), L"07:08");
    // The view ends after "HH:mm". Reading on would turn the run into "mmss", which is no token
    // and would be copied as it is.
    EXPECT_EQ(Quarn::FormatDateTime(std::string_view("HH:mmss", 5), kMarch5), "07:08");
    // Bytes that are not UTF-8 are copied as they are, never replaced.
    EXPECT_EQ(Quarn::FormatDateTime("\xff\xfeHH\x80", kMarch5),
              "\xff\xfe"
              "07\x80");
}

// A result of no characters counts as failure, whether the pattern is empty or its tokens print
// nothing, as FFF does at 0 ms. The string form still clears its output, while the buffer form
// leaves the caller's text alone.
TEST(DateTimeFormatTest, EmptyResultFails) {
    std::wstring out = L"stale";
    EXPECT_EQ(Quarn::GetDateTimeFormat(out, L"", kMarch5), 0);
    EXPECT_EQ(out, L"");
    EXPECT_EQ(Quarn::GetDateTimeFormat(out, L"FFF", Record(2024, 1, 1)), 0);
    EXPECT_EQ(out, L"");
    EXPECT_EQ(Quarn::GetDateTimeFormat(L"", kMarch5), L"");
    wchar_t buf[8] = L"keep";
    EXPECT_EQ(Quarn::GetDateTimeFormat(buf, 8, L"", kMarch5), 0);
    EXPECT_EQ(std::wstring(buf), L"keep");
}

TEST(DateTimeFormatTest, BufferNeedsRoomForTheTerminator) {
    const std::wstring pattern = L"yyyy-MM-dd";  // 10 characters
    wchar_t buf[16];
    // 13 characters and the terminator, so the check after the failed call can read the buffer as
    // a string.
    std::wmemcpy(buf, L"untouched-buf", 14);
    // The size counts characters including the terminator: ten characters need 11. One too few
    // writes nothing at all, not a shortened date.
    EXPECT_EQ(Quarn::GetDateTimeFormat(buf, 10, pattern, kMarch5), 0);
    EXPECT_EQ(std::wstring(buf), L"untouched-buf");
    EXPECT_EQ(Quarn::GetDateTimeFormat(buf, 11, pattern, kMarch5), 1);
    EXPECT_EQ(std::wstring(buf), L"2024-03-05");
    // A null buffer or a size of 0 is refused, and the text from the call before stays.
    EXPECT_EQ(Quarn::GetDateTimeFormat(nullptr, 11, pattern, kMarch5), 0);
    EXPECT_EQ(Quarn::GetDateTimeFormat(buf, 0, pattern, kMarch5), 0);
    EXPECT_EQ(std::wstring(buf), L"2024-03-05");
}

// The same instant goes through the three value forms and the time-point form, and the text shows
// its time with no shift to a local zone.
TEST(DateTimeFormatTest, TimeValuesRenderWithoutZone) {
    const long long xTime = 13356947289045;  // 2024-04-07 07:08:09.045
    const std::wstring pattern = L"yyyy-MM-dd HH:mm:ss.fff";
    std::wstring out;
    EXPECT_EQ(Quarn::GetDateTimeFormat(out, pattern, xTime), 1);
    EXPECT_EQ(out, L"2024-04-07 07:08:09.045");
    EXPECT_EQ(Quarn::GetDateTimeFormat(pattern, xTime), L"2024-04-07 07:08:09.045");
    wchar_t buf[32];
    EXPECT_EQ(Quarn::GetDateTimeFormat(buf, 32, pattern, xTime), 1);
    EXPECT_EQ(std::wstring(buf), L"2024-04-07 07:08:09.045");
    // A value that does not convert renders the all-zero record.
    EXPECT_EQ(Quarn::GetDateTimeFormat(pattern, -1LL), L"0000-00-00 00:00:00.000");
    // The zero record has hour 0, and "h" leaves that as 0 instead of 12.
    EXPECT_EQ(Quarn::GetDateTimeFormat(L"h tt", -1LL), L"0 AM");
    // The time-point form renders the same texts.
    EXPECT_EQ(Quarn::FormatDateTime(pattern, Quarn::ToTimePoint(xTime)),
              L"2024-04-07 07:08:09.045");
    // One millisecond before 1601 has no record, so the time-point form falls back to zeros as
    // well and reports no error.
    EXPECT_EQ(Quarn::FormatDateTime(pattern, Quarn::ToTimePoint(-1)), L"0000-00-00 00:00:00.000");
    EXPECT_EQ(Quarn::FormatDateTime("yyyy-MM-dd HH:mm:ss.fff", Quarn::ToTimePoint(xTime)),
              "2024-04-07 07:08:09.045");
    EXPECT_EQ(Quarn::FormatDateTime("h tt", Quarn::ToTimePoint(-1)), "0 AM");
}

TEST(SizeFormatTest, SizeUnits) {
    struct Case {
        long long size;
        int unit;
        double value;
    };
    const Case cases[] = {
        {0, 0, 0.0},
        {1023, 0, 1023.0},
        {1024, 1, 1.0},
        {1536, 1, 1.5},
        {1048575, 1, 1048575 / 1024.0},
        {1048576, 2, 1.0},
        {1LL << 60, 6, 1.0},
        {1LL << 61, 6, 2.0},
        {LLONG_MAX, 6, 8.0},
        {-1, 0, -1.0},
        {LLONG_MIN, 0, -9223372036854775808.0},
    };
    for (const Case& c : cases) {
        // Not a value from the table, so the row for size 0 fails if the output is not written.
        double value = -42;
        EXPECT_EQ(Quarn::GetSizeUnit(c.size, value), c.unit) << c.size;
        EXPECT_DOUBLE_EQ(value, c.value) << c.size;
        const Quarn::ScaledSize scaled = Quarn::ScaleSize(c.size);
        EXPECT_EQ(scaled.unit, c.unit) << c.size;
        EXPECT_DOUBLE_EQ(scaled.value, c.value) << c.size;
    }
}

// Halves round away from zero, so -1234.5 gives -1,235 and 1.25, exact in binary, gives 1.3.
// Rounding comes before grouping, since 999.996 carries into a new group as 1,000.00. A zero
// before the point is dropped, but with no decimals the text is "0" and not empty.
TEST(SizeFormatTest, DecimalTexts) {
    struct Case {
        double value;
        int digits;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {1234567.891, 2, L"1,234,567.89"},
        {0.5, 1, L".5"},
        {0.5, 0, L"1"},  // half rounds up
        {0.4, 0, L"0"},
        {0.0, 2, L".00"},
        {0.0, 0, L"0"},
        {-0.5, 1, L"-.5"},
        {-1234.5, 0, L"-1,235"},
        {-0.001, 2, L".00"},  // rounds to zero: no sign
        {999.996, 2, L"1,000.00"},
        {999999.5, 0, L"1,000,000"},
        {1.25, 1, L"1.3"},
        {1.2, 4, L"1.2000"},
        {1.5, 9, L"1.500000000"},
        {123.0, 0, L"123"},
        {1234.0, 0, L"1,234"},
        {100000.0, 0, L"100,000"},
        {0.0000004, 6, L".000000"},
        {0.0000006, 6, L".000001"},  // 0.0000005 is just below the half in binary
        {1e15, 0, L"1,000,000,000,000,000"},
    };
    for (const Case& c : cases) {
        std::wstring out = L"stale";
        EXPECT_EQ(Quarn::GetSizeFormat(out, c.value, c.digits), 1) << c.value;
        EXPECT_EQ(out, c.expected) << c.value << " with " << c.digits << " digits";
        wchar_t buf[64];
        EXPECT_EQ(Quarn::GetSizeFormat(buf, 64, c.value, c.digits), 1);
        EXPECT_EQ(std::wstring(buf), c.expected) << c.value;
        // "none" matches no row, so an unexpected error shows up as a mismatch.
        EXPECT_EQ(Quarn::FormatSize(c.value, c.digits).value_or(L"none"), c.expected) << c.value;
    }
}

// Whole numbers have their own overload. LLONG_MAX would not survive a trip through double, which
// would end it in 808, and LLONG_MIN has no positive counterpart in 64 bits, so simple negation
// cannot be used for it.
TEST(SizeFormatTest, IntegerTexts) {
    struct Case {
        long long value;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {-1234567, L"-1,234,567"},
        {0, L"0"},
        {999, L"999"},
        {1000, L"1,000"},
        {LLONG_MAX, L"9,223,372,036,854,775,807"},
        {LLONG_MIN, L"-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        std::wstring out;
        EXPECT_EQ(Quarn::GetSizeFormat(out, c.value), 1);
        EXPECT_EQ(out, c.expected) << c.value;
        // The longest text is LLONG_MIN with 19 digits, 6 separators and a sign, 27 characters
        // with the terminator.
        wchar_t buf[32];
        EXPECT_EQ(Quarn::GetSizeFormat(buf, 32, c.value), 1);
        EXPECT_EQ(std::wstring(buf), c.expected) << c.value;
        EXPECT_EQ(Quarn::FormatSize(c.value), c.expected) << c.value;
    }
}

// Digit counts from 0 to 9 are accepted, so -1 and 10 are the first ones outside; infinities and
// NaN have no text either. The int forms answer 1 with an empty text, so their result alone does
// not reveal the failure. FormatSize reports EINVAL.
TEST(SizeFormatTest, TextsThatCannotBeMadeAreEmpty) {
    struct Case {
        double value;
        int digits;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.0, -1}, {1.0, 10}, {inf, 2}, {-inf, 2}, {std::numeric_limits<double>::quiet_NaN(), 2}};
    for (const Case& c : cases) {
        std::wstring out = L"stale";
        EXPECT_EQ(Quarn::GetSizeFormat(out, c.value, c.digits), 1);
        EXPECT_EQ(out, L"") << c.value << " with " << c.digits << " digits";
        wchar_t buf[16] = L"stale";
        EXPECT_EQ(Quarn::GetSizeFormat(buf, 16, c.value, c.digits), 1);
        EXPECT_EQ(std::wstring(buf), L"");
        const Quarn::Expected<std::wstring> text = Quarn::FormatSize(c.value, c.digits);
        ASSERT_FALSE(text.has_value()) << c.value << " with " << c.digits << " digits";
        EXPECT_EQ(text.error().code, EINVAL);
    }
}

// A null buffer or size 0 answers 0 and writes nothing, for the double and the integer overload
// alike. A buffer that is merely too small is emptied, unlike in the date forms, which leave it
// unchanged.
TEST(SizeFormatTest, BufferFormsNeedABufferAndRoom) {
    wchar_t buf[16] = L"stale";
    EXPECT_EQ(Quarn::GetSizeFormat(nullptr, 16, 1.0, 2), 0);
    EXPECT_EQ(Quarn::GetSizeFormat(buf, 0, 1.0, 2), 0);
    EXPECT_EQ(Quarn::GetSizeFormat(nullptr, 16, 5LL), 0);
    EXPECT_EQ(Quarn::GetSizeFormat(buf, 0, 5LL), 0);
    EXPECT_EQ(std::wstring(buf), L"stale");
    // "1,234" needs six characters with the terminator; a failed fit still answers 1.
    EXPECT_EQ(Quarn::GetSizeFormat(buf, 5, 1234LL), 1);
    EXPECT_EQ(std::wstring(buf), L"");
    EXPECT_EQ(Quarn::GetSizeFormat(buf, 6, 1234LL), 1);
    EXPECT_EQ(std::wstring(buf), L"1,234");
}

TEST(SizeFormatTest, StringFormsGiveLongTextsWhole) {
    // 1e300 has 301 integer digits: 401 characters with the group separators.
    std::wstring out;
    // The total is 301 digits, 100 separators and 3 characters for ".00". 301 is one more than a
    // multiple of 3, so the first group is a single digit.
    EXPECT_EQ(Quarn::GetSizeFormat(out, 1e300, 2), 1);
    ASSERT_EQ(out.size(), 301u + 100u + 3u);
    EXPECT_EQ(out.substr(0, 6), L"1,000,");
    EXPECT_EQ(out.substr(out.size() - 3), L".00");
    // The most negative finite double, the longest whole-number text: a sign, 309 digits in 103
    // full groups, and the 102 separators between them.
    EXPECT_EQ(Quarn::GetSizeFormat(out, -1.7976931348623157e308, 0), 1);
    EXPECT_EQ(out.substr(0, 5), L"-179,");
    EXPECT_EQ(out.size(), 1u + 309u + 102u);
    EXPECT_EQ(Quarn::FormatSize(-1.7976931348623157e308, 0).value_or(L""), out);
}

}  // namespace
