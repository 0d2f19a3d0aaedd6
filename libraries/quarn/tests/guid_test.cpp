// Tests of the GUIDs.

#include "quarn/guid.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <string_view>

namespace {

// The braced form has 38 characters. kSample + 1 taken for 36 characters is the same text without
// its braces, so one literal serves both forms.
const wchar_t kSample[] = L"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}";

// Builds the identifier of kSample field by field, without the parser, so that the parsing and
// formatting tests have an expected value that depends on neither. The first two bytes of Data4,
// a1 and b2, are the fourth group of the text and the other six are the last group.
Quarn::Guid Sample() {
    Quarn::Guid g;
    g.Data1 = 0x0123abcd;
    g.Data2 = 0x4567;
    g.Data3 = 0x89ef;
    const unsigned char d4[8] = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18};
    for (int i = 0; i < 8; ++i) {
        g.Data4[i] = d4[i];
    }
    return g;
}

// Relies on the default constructor giving the all-zero identifier, which None() reports as 1.
TEST(GuidTest, NilTextForms) {
    const Quarn::Guid nil;
    EXPECT_EQ(nil.None(), 1);
    EXPECT_EQ(nil.ToString(1), L"{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(nil.ToString(0), L"00000000-0000-0000-0000-000000000000");
}

TEST(GuidTest, ToStringWritesUpperCaseInEveryForm) {
    const Quarn::Guid g = Sample();
    EXPECT_EQ(g.ToString(1), kSample);
    // The old content shows that the string overload replaces the text instead of appending to it.
    std::wstring str = L"old";
    EXPECT_EQ(g.ToString(str, 0), 1);
    EXPECT_EQ(str, std::wstring(kSample + 1, 36));

    wchar_t buffer[40];
    // The filler shows how far the call writes. With braces, 38 characters and the terminator take
    // indices 0 to 38, so index 39 is the first that must keep its mark.
    std::wmemset(buffer, L'#', 40);
    EXPECT_EQ(g.ToString(buffer, 1), 1);
    EXPECT_EQ(std::wstring(buffer), kSample);
    EXPECT_EQ(buffer[39], L'#');

    // Filled again, since the braced text is still in the buffer. Without braces, 36 characters
    // and the terminator end at index 36.
    std::wmemset(buffer, L'#', 40);
    EXPECT_EQ(g.ToString(buffer, 0), 1);
    EXPECT_EQ(std::wstring(buffer), std::wstring(kSample + 1, 36));
    EXPECT_EQ(buffer[38], L'#');  // 38 characters are the documented need without braces

    // A null buffer is answered with 0, the failure result, not with a write.
    EXPECT_EQ(g.ToString(static_cast<wchar_t*>(nullptr), 1), 0);
}

TEST(GuidTest, FromStringAcceptsBothFormsInEitherCase) {
    const std::wstring texts[] = {
        kSample,
        std::wstring(kSample + 1, 36),
        L"{0123abcd-4567-89ef-a1b2-c3d4e5f60718}",
        L"0123abcd-4567-89eF-A1b2-c3d4e5f60718",
    };
    // Each text goes through the string overload and the pointer overload. Each call gets a fresh
    // Guid, so a correct value cannot be left over from the call before.
    for (const auto& text : texts) {
        Quarn::Guid g;
        EXPECT_EQ(g.FromString(text), 1) << text;
        EXPECT_EQ(g, Sample()) << text;
        Quarn::Guid h;
        EXPECT_EQ(h.FromString(text.c_str()), 1) << text;
        EXPECT_EQ(h, Sample()) << text;
    }
}

TEST(GuidTest, FromStringRefusesMalformedText) {
    const std::wstring texts[] = {
        L"",
        L" {0123ABCD-4567-89EF-A1B2-C3D4E5F60718}",
        L" 0123ABCD-4567-89EF-A1B2-C3D4E5F60718",
        L"0123ABCD-4567-89EF-A1B2-C3D4E5F6071",    // 35
        L"0123ABCD-4567-89EF-A1B2-C3D4E5F607189",  // 37
        L"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718",  // no closing brace
        L"0123ABCD-4567-89EF-A1B2-C3D4E5F60718}",  // no opening brace
        L"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}}",
        L"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718} ",
        L"{0123ABCG-4567-89EF-A1B2-C3D4E5F60718}",
        L"{0123ABCD_4567-89EF-A1B2-C3D4E5F60718}",
        L"{0123ABCD-4567-89EF-A1B2C-3D4E5F60718}",
        L"{+123ABCD-4567-89EF-A1B2-C3D4E5F60718}",
        L"{0123ABCD-4567-89EF-A1B2-C3D4E5F6071}",
        L"{}",
        L"{",
        std::wstring(L"0123ABCD-4567-89EF-A1B2-C3D4E5F6071\0"
                     L"8",
                     37),
    };
    for (const auto& text : texts) {
        // g starts with a known value because a refused text must leave the target as it was;
        // fields stored before the fault is noticed would show up in the comparison.
        Quarn::Guid g = Sample();
        EXPECT_EQ(g.FromString(text), 0) << text;
        EXPECT_EQ(g, Sample()) << text;
        // c_str() of the text with the embedded NUL would end at that NUL, leaving the
        // 35-character text that the list already holds. Only the string overload, which knows the
        // length, can see the difference.
        if (text.find(L'\0') == std::wstring::npos) {
            EXPECT_EQ(g.FromString(text.c_str()), 0) << text;
        }
    }
    Quarn::Guid g;
    EXPECT_EQ(g.FromString(static_cast<const wchar_t*>(nullptr)), 0);
}

// The value-returning forms against FromString and ToString on the same texts.
TEST(GuidTest, ModernFormsGiveTheAnswersOfTheMemberForms) {
    const std::string texts[] = {
        "{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}",
        "0123abcd-4567-89eF-A1b2-c3d4e5f60718",
        "{00000000-0000-0000-0000-000000000000}",
        "",
        " 0123ABCD-4567-89EF-A1B2-C3D4E5F60718",
        "0123ABCD-4567-89EF-A1B2-C3D4E5F6071",
        "{0123ABCD-4567-89EF-A1B2-C3D4E5F60718",
        "0123ABCD-4567-89EF-A1B2-C3D4E5F60718}",
        "{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}}",
        "{0123ABCG-4567-89EF-A1B2-C3D4E5F60718}",
        "{0123ABCD-4567-89EF-A1B2C-3D4E5F60718}",
        "{0123ABCD-4567-89EF-A1B2-C3D4E5F6071}",
        "{0123ABCD-4567-89EF-A1B2-C3D4E5F6071\xb8}",  // a byte above 0x7F is no digit
        "{}",
    };
    for (const auto& text : texts) {
        Quarn::Guid twin = Sample();
        // The text is widened character by character, which keeps \xb8 a non-digit. With its top
        // bit dropped it would be 0x38, the digit 8, and the text would wrongly pass.
        const int nTwin = twin.FromString(std::wstring(text.begin(), text.end()));
        const auto parsed = Quarn::ParseGuid(text);
        // Success must agree in both directions. The assertion also guards the branches below,
        // which read either the value or the error.
        ASSERT_EQ(parsed.has_value(), nTwin == 1) << text;
        if (parsed) {
            EXPECT_EQ(*parsed, twin) << text;
        } else {
            EXPECT_EQ(parsed.error().code, EINVAL) << text;
        }
    }
    // All of a view is the text: a NUL after the closing brace is one character too many.
    EXPECT_FALSE(
        Quarn::ParseGuid(std::string_view("{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}\0", 39)));
    // 35 characters and a NUL make 36, the right length for the form without braces, so a check of
    // the length alone would not refuse this view.
    EXPECT_FALSE(Quarn::ParseGuid(std::string_view("0123ABCD-4567-89EF-A1B2-C3D4E5F6071\0", 36)));

    // A generated value joins the fixed sample and the nil identifier, so the comparison also
    // covers digits that nobody picked by hand.
    Quarn::Guid random;
    ASSERT_EQ(random.Generate(), 1);
    for (const Quarn::Guid& g : {Sample(), Quarn::Guid(), random}) {
        for (const bool bBraces : {true, false}) {
            const std::wstring twin = g.ToString(bBraces ? 1 : 0);
            const std::string text = Quarn::GuidToString(g, bBraces);
            EXPECT_EQ(std::wstring(text.begin(), text.end()), twin);
            EXPECT_EQ(Quarn::ParseGuid(text).value(), g) << text;
        }
    }
}

TEST(GuidTest, OrderIsNumericOnTheIntegersAndBytewiseOnData4) {
    Quarn::Guid small, large;
    small.Data1 = 1;      // first byte in memory 0x01 ...
    large.Data1 = 0x100;  // ... against 0x00, yet it sorts first
    EXPECT_LT(small.Compare(large), 0);
    EXPECT_TRUE(small < large);
    EXPECT_TRUE(large > small);

    Quarn::Guid a = Sample(), b = Sample();
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_TRUE(a == b);
    // The smallest possible difference, in the last byte compared: 0x18 against 0x19. Equality and
    // order must both still notice it.
    b.Data4[7] = 0x19;
    EXPECT_TRUE(a != b);
    EXPECT_EQ(a.Test(b), 0);
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(b > a);

    // The two fields disagree: c has the smaller Data3 (0x0001 against 0x89ef) and d the smaller
    // Data2 (0x0000 against 0x4567). c is greater because Data2 is looked at first.
    Quarn::Guid c = Sample(), d = Sample();
    c.Data3 = 0x0001;
    d.Data2 = 0x0000;  // Data2 decides before Data3
    EXPECT_GT(c.Compare(d), 0);
}

TEST(GuidTest, GenerateMakesDistinctVersion4Identifiers) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 100; ++i) {
        Quarn::Guid g;
        ASSERT_EQ(g.Generate(), 1);
        EXPECT_EQ(g.None(), 0);
        // The top four bits of Data3 hold the version, 4 for random identifiers. The top two bits
        // of Data4[0] hold the variant, binary 10, so that byte lies between 0x80 and 0xbf.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xc0, 0x80);
        // insert() reports false in second when the text is already in the set, so this line fails
        // on a repeated identifier.
        EXPECT_TRUE(seen.insert(g.ToString(1)).second);
        g.Clear();
        EXPECT_EQ(g.None(), 1);
    }
}

// Generated identifiers must survive both text forms; h takes the way with braces and k the one
// without.
TEST(GuidTest, TextRoundTrip) {
    for (int i = 0; i < 100; ++i) {
        Quarn::Guid g, h, k;
        ASSERT_EQ(g.Generate(), 1);
        ASSERT_EQ(h.FromString(g.ToString(1)), 1);
        ASSERT_EQ(k.FromString(g.ToString(0)), 1);
        EXPECT_EQ(g, h);
        EXPECT_EQ(g, k);
    }
}

}  // namespace
