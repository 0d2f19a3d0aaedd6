// Tests of the Windows wildcard matcher.

#include "filefind_wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Quarn::Impl::WildcardPattern;

struct MatchCase {
    const wchar_t* pattern;
    const char* name;  // UTF-8
    bool matches;
};

void ExpectCases(const MatchCase* begin, const MatchCase* end) {
    for (const MatchCase* c = begin; c != end; ++c) {
        EXPECT_EQ(WildcardPattern(c->pattern).Matches(c->name), c->matches)
            << "pattern \"" << c->pattern << "\", name \"" << c->name << '"';
    }
}

template <size_t N>
void ExpectCases(const MatchCase (&cases)[N]) {
    ExpectCases(cases, cases + N);
}

TEST(WildcardTest, StarsAndDots) {
    const MatchCase cases[] = {
        // "*.*" and "*" take every name, with or without a dot.
        {L"*.*", "", true},
        {L"*.*", "noext", true},
        {L"*.*", "a.b.c", true},
        {L"*.*", ".hidden", true},
        {L"*.*", "name.", true},
        {L"*", "", true},
        {L"**", "a.b", true},
        // "*." takes the names without an extension: no dot, or a dot at the end.
        {L"*.", "noext", true},
        {L"*.", "", true},
        {L"*.", "name.", true},
        {L"*.", "a.b.", true},
        {L"*.", "a.b", false},
        {L"*.", ".hidden", false},
        // A star before a dot is a DOS star: it never takes the name's last dot ...
        {L"a*.", "a.b", false},
        {L"x*.y", "x.a.y", true},
        {L"x*.y", "x.y.z", false},
        {L"*.c", "a.b.c", true},
        // ... while a plain star takes any dot, and a DOS star after it then takes nothing.
        {L"**.", "a.b", true},
        {L"a**.", "a.b", true},
        // A DOS star that starts after the last dot takes the rest.
        {L"a.b*.", "a.bcd", true},
        {L"*.*.*", "a", true},
        {L"*.*.*", "a.b.c.d", true},
        // Several stars.
        {L"*a*b*", "xaybz", true},
        {L"*a*b*", "xbyaz", false},
        {L"*a*a*", "aa", true},
        {L"*a*a*", "a", false},
        {L"*t*", "x.txt.bak", true},
        {L"*.t*", "x.txt.bak", true},
        {L"*.t*", "txt", false},
        {L"a.*", "a", true},
        {L"a.*", "a.txt", true},
        {L"a.*", "ab", false},
        {L".*", ".hidden", true},
        {L".*", "", true},
        {L".*", "x", false},
    };
    ExpectCases(cases);
}

TEST(WildcardTest, QuestionMarks) {
    const MatchCase cases[] = {
        {L"a?c", "abc", true},
        {L"a?c", "a.c", false},  // a question mark never takes a dot
        {L"a?c", "ac", false},
        {L"a??", "abc", true},
        {L"a??", "ab", true},  // or anything at the end
        {L"a??", "a", true},
        {L"a??", "abcd", false},
        {L"a??", "a.b", false},
        {L"a??.txt", "a.txt", true},  // nothing at a dot
        {L"a??.txt", "ab.txt", true},
        {L"a??.txt", "abcd.txt", false},
        {L"??.txt", ".txt", true},
        {L"?", "", true},
        {L"?", "a", true},
        {L"?", ".", false},
        {L"?", "ab", false},
        {L"?.?", "a", true},
        {L"?.?", "a.b", true},
        {L"?.?", "a.", true},
        {L"?.?", "ab", false},
        {L"*?", "", true},
        {L"*?x", "abx", true},
        {L"*?x", "a.", false},
        // One whole character, whatever its length in UTF-8.
        {L"?", "\xc3\xbc", true},
        {L"?", "\xe2\x82\xac", true},
        {L"?", "\xf0\x9f\x98\x80", true},
        {L"?",
         "\xc3\xbc"
         "a",
         false},
        {L"?ml.txt", "\xc3\xbcml.txt", true},
        {L"x?y", "x\xe2\x82\xacy", true},
        {L"??", "\xe2\x82\xac", true},
        {L"\u00fc?", "\xc3\xbc\xc3\xbc", true},
        // A star stops only between characters, so the question marks after it cannot split one.
        {L"*??b",
         "\xe2\x82\xac"
         "b",
         false},
        {L"*??b",
         "\xe2\x82\xac\xe2\x82\xac"
         "b",
         true},
        {L"*?b",
         "\xf0\x9f\x98\x80"
         "b",
         true},
        {L"*?.x", "a\xe2\x82\xac.x", true},
        // A malformed byte is one character of its own; it never takes the byte after it.
        {L"?.txt", "\xc3.txt", true},
        {L"a?b",
         "a\x80"
         "b",
         true},
        {L"a?b",
         "a\xe2\x82"
         "b",
         true},
        {L"a??b",
         "a\xc3\x80\x80"
         "b",
         true},
        {L"?", "\xc3", true},
    };
    ExpectCases(cases);
}

TEST(WildcardTest, TrailingDotsAndEmptyTexts) {
    const MatchCase cases[] = {
        {L"abc.", "abc", true},   {L"abc.", "abc.", true},   {L"abc.", "abc.d", false},
        {L"abc..", "abc.", true}, {L"abc..", "abc..", true}, {L"abc..", "abc", false},
        {L".", "", true},         {L".", ".", true},         {L"", "", true},
        {L"", "a", false},        {L"*", "", true},          {L"a", "", false},
        {L"a*", "", false},
    };
    ExpectCases(cases);
}

TEST(WildcardTest, PatternsWithoutWildcardsAreLiteral) {
    struct LiteralCase {
        const wchar_t* pattern;
        bool literal;
    };
    const LiteralCase cases[] = {
        {L"abc", true},      {L"a.b", true}, {L"", true},       {L".hidden", true}, {L"a..b", true},
        {L"\u00fcml", true}, {L"a?", false}, {L"*", false},     {L"a*b", false},    {L"a.", false},
        {L"a.?", false},     {L"?", false},  {L"*.txt", false}, {L".", false},      {L"a..", false},
    };
    for (const LiteralCase& c : cases) {
        EXPECT_EQ(WildcardPattern(c.pattern).IsLiteral(), c.literal) << '"' << c.pattern << '"';
    }

    const WildcardPattern pattern(L"\u00fcml.txt");
    EXPECT_EQ(pattern.Literal(), "\xc3\xbcml.txt");
    EXPECT_TRUE(pattern.Matches("\xc3\xbcml.txt"));
    EXPECT_FALSE(pattern.Matches("\xc3\x9cml.txt"));  // case-sensitive
    EXPECT_FALSE(pattern.Matches("\xc3\xbcml.txt."));
    EXPECT_FALSE(WildcardPattern(L"README").Matches("readme"));
}

// A star and plain characters ("*.txt") are matched as a suffix, and "*.*" matches without a
// look at the name; "**tail" and "*.**" mean the same but take the general matcher.
TEST(WildcardTest, ShortcutsAgreeWithTheGeneralMatcher) {
    const char* const names[] = {"",         "txt",       ".txt", "a.txt", "a.b.txt", "a.txt.bak",
                                 "tar.gz",   "a.tar.gz",  "a..x", "..x",   "b.c",     "a.b.c",
                                 "\xc3\xbc", "x\xc3\xbc", "\xc3", "name.", ".",       "x.\xc3\xbc"};
    const wchar_t* const tails[] = {L"txt", L".txt",   L".tar.gz", L"..x",
                                    L"b.c", L"\u00fc", L".\u00fc", L"x"};
    for (const wchar_t* tail : tails) {
        const WildcardPattern shortcut(std::wstring(L"*") + tail);
        const WildcardPattern general(std::wstring(L"**") + tail);
        const std::string suffix = WildcardPattern(tail).Literal();
        for (const char* name : names) {
            const bool expected = std::string_view(name).ends_with(suffix);
            EXPECT_EQ(shortcut.Matches(name), expected) << "*" << tail << " on \"" << name << '"';
            EXPECT_EQ(general.Matches(name), expected) << "**" << tail << " on \"" << name << '"';
        }
    }
    const WildcardPattern all(L"*.*");
    const WildcardPattern allGeneral(L"*.**");
    for (const char* name : names) {
        EXPECT_TRUE(all.Matches(name)) << '"' << name << '"';
        EXPECT_TRUE(allGeneral.Matches(name)) << '"' << name << '"';
    }
}

// Many stars over a long name: the matcher keeps one set of reachable positions per pattern
// character, so this takes time in proportion to the name, never exponential.
TEST(WildcardTest, LongNamesWithManyStars) {
    const std::string run(200000, 'a');
    const WildcardPattern stars(L"*a*a*a*a*a*b");
    EXPECT_FALSE(stars.Matches(run));
    EXPECT_TRUE(stars.Matches(run + "b"));
    EXPECT_TRUE(WildcardPattern(L"*?*?*?*?*.?").Matches(run + ".b"));
    EXPECT_FALSE(WildcardPattern(L"*.*.*a.b").Matches(run));
    EXPECT_TRUE(WildcardPattern(L"a*a?.").Matches(run));
}

}  // namespace
