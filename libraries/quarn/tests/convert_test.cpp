// Tests of the text conversions.

#include "quarn/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// A handler for std::exception catches the library's exception but one for std::runtime_error does
// not, so RuntimeErrorOf below lets a Quarn::Exception pass through.
static_assert(std::is_base_of_v<std::exception, Quarn::Exception>);
static_assert(!std::is_base_of_v<std::runtime_error, Quarn::Exception>);

// The locale is built on the first call and lives until the program ends, so callers may keep its
// address, as the view tests do. The constructor throws std::runtime_error where the platform does
// not know the name.
const std::locale& Utf8Locale() {
    static const std::locale loc("C.UTF-8");
    return loc;
}

// A stateless double-byte encoding for the tests: bytes below 0x80 stand for themselves; a lead
// byte 0x81..0xFE and a trail byte 0x40..0xFE stand for U+4E00 + (lead - 0x81) * 0x100 + trail.
// Every other byte, and a lead byte with a bad trail byte, is an error.
class DoubleByteCodecvt : public std::codecvt<wchar_t, char, std::mbstate_t> {
protected:
    // The caller learns how far the conversion got from fromNext and toNext alone, so each return
    // goes through Stop, which sets both.
    result do_in(std::mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext,
                 wchar_t* to, wchar_t* toEnd, wchar_t*& toNext) const override {
        // The step advances the target after each character, also after the continue of the
        // one-byte branch; the source advances by one or two in the body.
        for (; from != fromEnd && to != toEnd; ++to) {
            const auto lead = static_cast<unsigned char>(*from);
            if (lead < 0x80) {
                *to = lead;
                ++from;
                continue;
            }
            if (lead == 0x80 || lead == 0xFF) {
                return Stop(error, from, to, fromNext, toNext);
            }
            // A lead byte alone at the end is partial and not an error: from still points at it,
            // so a caller with more input could resume there. The check has to come before from[1]
            // is read.
            if (fromEnd - from < 2) {
                return Stop(partial, from, to, fromNext, toNext);
            }
            // Example: the bytes 0x81 0x41 give 0x4E00 + 0 * 0x100 + 0x41 = U+4E41, the character
            // used in the tests below.
            const auto trail = static_cast<unsigned char>(from[1]);
            if (trail < 0x40 || trail == 0xFF) {
                return Stop(error, from, to, fromNext, toNext);
            }
            *to = static_cast<wchar_t>(0x4E00 + (lead - 0x81) * 0x100 + trail);
            from += 2;
        }
        // The loop also ends when the target is full; source bytes left over then make the result
        // partial.
        return Stop(from == fromEnd ? ok : partial, from, to, fromNext, toNext);
    }
    result do_out(std::mbstate_t&, const wchar_t* from, const wchar_t* fromEnd,
                  const wchar_t*& fromNext, char* to, char* toEnd, char*& toNext) const override {
        for (; from != fromEnd; ++from) {
            // wchar_t may be signed. As an unsigned number a negative value becomes very large and
            // does not pass for ASCII.
            const auto c = static_cast<std::uint32_t>(*from);
            if (c < 0x80 && to != toEnd) {
                *to++ = static_cast<char>(c);
                continue;
            }
            // The inverse of do_in: U+4E41 gives code 0x41, so lead 0x81 and trail 0x41. Below
            // U+4E00 the unsigned subtraction wraps round, which is why the condition tests c
            // itself as well as the two bytes.
            const std::uint32_t code = c - 0x4E00;
            const std::uint32_t lead = 0x81 + code / 0x100, trail = code % 0x100;
            if (c < 0x4E00 || lead > 0xFE || trail < 0x40 || trail == 0xFF) {
                fromNext = from;
                toNext = to;
                return error;
            }
            // A character goes out with both its bytes or not at all. With less room the loop ends
            // before it, and the result below is partial.
            if (toEnd - to < 2) {
                break;
            }
            *to++ = static_cast<char>(lead);
            *to++ = static_cast<char>(trail);
        }
        // Reached at the end of the source and after the break; from tells the two apart.
        fromNext = from;
        toNext = to;
        return from == fromEnd ? ok : partial;
    }
    // Zero tells callers that the number of bytes per character varies, here one or two.
    int do_encoding() const noexcept override { return 0; }
    // With true a caller could skip do_in and do_out and take the text as it stands.
    bool do_always_noconv() const noexcept override { return false; }
    // The most bytes that one character takes. A converter that sizes its buffer from a smaller
    // value would run out of room on text made of two-byte characters.
    int do_max_length() const noexcept override { return 2; }

private:
    // Sets both out-pointers and hands the result through, so that an exit from do_in cannot
    // forget one of them.
    template <class T>
    static result Stop(result r, const char* from, T* to, const char*& fromNext, T*& toNext) {
        fromNext = from;
        toNext = to;
        return r;
    }
};

// The new locale is the classic one with its wchar_t/char codecvt replaced: the derived class
// inherits the id of std::codecvt and so takes its slot. The facet is made with a reference count
// of zero, so the locale owns it and deletes it.
const std::locale& DoubleByteLocale() {
    static const std::locale loc(std::locale::classic(), new DoubleByteCodecvt);
    return loc;
}

// Runs f and turns the std::runtime_error it throws into its message, which a test can compare. An
// exception of another type leaves the function and fails the test.
template <class F>
std::string RuntimeErrorOf(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // Differs from the messages the tests expect, so a conversion that wrongly succeeds shows up
    // as a mismatch.
    return "no exception";
}

TEST(ExceptionTest, CarriesItsMessageAndIsCaughtByItsOwnType) {
    // Needs the class's vtable and typeinfo from the library.
    try {
        throw Quarn::Exception("Unknown Error");
    } catch (const Quarn::Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown Error");
    }
}

// ---- Locale-driven conversions ----------------------------------------------------------------

TEST(ClassicLocaleTest, EveryByteRoundTripsAsLatin1) {
    std::string bytes;
    std::wstring wide;
    // Starts at 1 because a NUL would end the result early. The counter is an int since an
    // unsigned char could not reach 256.
    for (int b = 1; b < 256; ++b) {
        // Where char is signed, the bytes from 0x80 up are negative here while their wide twins
        // are 128 to 255. A converter that widened the char directly would give 0xE9 as a negative
        // wchar_t and fail.
        bytes += static_cast<char>(b);
        wide += static_cast<wchar_t>(b);
    }
    // Different ways to reach the classic encoding. std::locale() is a copy of the global locale,
    // which is the classic one as long as nobody sets another.
    for (const std::locale& loc :
         {std::locale(), std::locale::classic(), std::locale("C"), std::locale("POSIX")}) {
        EXPECT_EQ(Quarn::mbs_to_tcs(bytes, loc), wide);
        EXPECT_EQ(Quarn::tcs_to_mbs(wide, loc), bytes);
        EXPECT_EQ(Quarn::mbs_to_wcs(bytes, loc), wide);
        EXPECT_EQ(Quarn::wcs_to_mbs(wide, loc), bytes);
    }
}

// U+0100 is the first value that does not fit a Latin-1 byte. The "abc" before it shows that the
// conversion throws and does not return the part it could convert.
TEST(ClassicLocaleTest, CharacterAboveLatin1CannotBeNarrowed) {
    const std::locale loc;
    EXPECT_EQ(RuntimeErrorOf([&] { Quarn::tcs_to_mbs(L"abc\x100", loc); }),
              "can't convert wstring to string");
    EXPECT_EQ(RuntimeErrorOf([&] { Quarn::wcs_to_mbs(L"\x65E5", loc); }),
              "can't convert wstring to string");
    // Negative wchar_t values are far above U+00FF, not bytes.
    EXPECT_EQ(
        RuntimeErrorOf([&] { Quarn::wcs_to_mbs(std::wstring(1, static_cast<wchar_t>(-1)), loc); }),
        "can't convert wstring to string");
}

// The s suffix keeps what follows the NUL in the source; a plain literal would be cut there when
// turned into a string. The result ends at the NUL, yet a bad element after it still throws. The
// UTF-8 conversions further down differ: they stop at the NUL and do not look beyond it.
TEST(LocaleConversionTest, EmbeddedNulEndsResultButWholeSourceIsConverted) {
    const std::locale classic = std::locale::classic();
    // The comparison covers the length too, so a result that kept the NUL and the character after
    // it would not equal L"ab".
    EXPECT_EQ(Quarn::mbs_to_wcs("ab\0\xe9"s, classic), L"ab");
    EXPECT_EQ(Quarn::wcs_to_mbs(L"ab\0\xe9"s, classic), "ab");
    EXPECT_EQ(RuntimeErrorOf([&] { Quarn::wcs_to_mbs(L"ab\0\x100"s, classic); }),
              "can't convert wstring to string");

    // The same rules through the facet of a named locale. The byte 0xff cannot occur in UTF-8 and
    // U+D800 is a surrogate, so both are refused even behind the NUL.
    EXPECT_EQ(Quarn::mbs_to_wcs("ab\0\xc3\xa9"s, Utf8Locale()), L"ab");
    EXPECT_EQ(Quarn::wcs_to_mbs(L"ab\0\x65E5"s, Utf8Locale()), "ab");
    EXPECT_EQ(RuntimeErrorOf([&] { Quarn::mbs_to_wcs("ab\0\xff"s, Utf8Locale()); }),
              "can't convert string to wstring");
    EXPECT_EQ(RuntimeErrorOf([&] { Quarn::wcs_to_mbs(L"ab\0\xD800"s, Utf8Locale()); }),
              "can't convert wstring to string");
}

TEST(LocaleConversionTest, NamedLocaleUsesItsFacet) {
    // One character each of one, two, three and four bytes: U+0061, U+00E9, U+65E5 and U+1F600.
    EXPECT_EQ(Quarn::mbs_to_wcs("a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", Utf8Locale()),
              L"a\xe9\x65E5\x1F600");
    EXPECT_EQ(Quarn::wcs_to_mbs(L"a\xe9\x65E5\x1F600", Utf8Locale()),
              "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80");
    // 0xE9 opens a three-byte sequence and z cannot continue it. The sequence is therefore wrong,
    // not merely unfinished, and the conversion throws where an unfinished one at the end is
    // dropped.
    EXPECT_EQ(RuntimeErrorOf([] { Quarn::mbs_to_wcs("\xe9z", Utf8Locale()); }),
              "can't convert string to wstring");
}

// A facet answers partial for a sequence that the source cuts off, and the conversion then returns
// what it has without throwing. utf8_to_wcs treats the same bytes differently: "a\xe6\x97" gives
// an "a" and a U+FFFD there.
TEST(LocaleConversionTest, IncompleteSequenceAtEndIsDropped) {
    EXPECT_EQ(Quarn::mbs_to_wcs("a\xe6\x97", Utf8Locale()), L"a");
    EXPECT_EQ(Quarn::mbs_to_wcs("a\x81", DoubleByteLocale()), L"a");
    // 0x81 0x41 becomes U+4E41, z stands for itself, and the lone lead byte 0x82 is dropped.
    EXPECT_EQ(Quarn::mbs_to_wcs("\x81\x41z\x82", DoubleByteLocale()), L"\x4E41z");
}

TEST(LocaleConversionTest, DoubleByteFacetErrorsAndMaxLength) {
    // The trail byte 0x20 lies below 0x40, so do_in answers error and not partial.
    EXPECT_EQ(RuntimeErrorOf([] { Quarn::mbs_to_wcs("\x81\x20", DoubleByteLocale()); }),
              "can't convert string to wstring");
    // U+00E9 is neither ASCII nor at or above U+4E00, so do_out has no bytes for it.
    EXPECT_EQ(RuntimeErrorOf([] { Quarn::wcs_to_mbs(L"\xe9", DoubleByteLocale()); }),
              "can't convert wstring to string");
    // Every character needs two bytes: the buffer must hold max_length bytes per character.
    const std::wstring wide(1000, L'\x4E41');
    std::string narrow;
    for (int i = 0; i < 1000; ++i) {
        narrow += "\x81\x41";
    }
    // 1000 characters become 2000 bytes, and the way back must give the same 1000 characters.
    EXPECT_EQ(Quarn::wcs_to_mbs(wide, DoubleByteLocale()), narrow);
    EXPECT_EQ(Quarn::mbs_to_wcs(narrow, DoubleByteLocale()), wide);
}

TEST(LocaleConversionTest, ComposedConversionsReportTheFailingStep) {
    // Valid UTF-8 whose characters the classic encoding cannot hold: the encoding step fails.
    EXPECT_EQ(RuntimeErrorOf([] { Quarn::utf8_to_mbs("\xe6\x97\xa5", std::locale()); }),
              "can't convert wstring to string");
    // Here the decoding step fails: 0xff is no UTF-8, so the message names the narrow to wide
    // direction.
    EXPECT_EQ(RuntimeErrorOf([] { Quarn::mbs_to_utf8("\xff", Utf8Locale()); }),
              "can't convert string to wstring");
    // The two bytes 0xC3 0xA9 decode to U+00E9, which the classic encoding holds as the single
    // byte 0xE9. The next line goes the opposite way.
    EXPECT_EQ(Quarn::utf8_to_mbs("caf\xc3\xa9", std::locale()), "caf\xe9");
    EXPECT_EQ(Quarn::mbs_to_utf8("caf\xe9", std::locale()), "caf\xc3\xa9");
    EXPECT_EQ(Quarn::utf8_to_mbs("\xe6\x97\xa5", Utf8Locale()), "\xe6\x97\xa5");
}

// An empty source has to come back as an empty string from the locale-driven, the UTF-8 and the
// composed conversions alike, without an exception and without a stray terminator in the result.
TEST(ConversionTest, EmptySourceGivesEmptyResult) {
    const std::locale loc;
    EXPECT_EQ(Quarn::mbs_to_wcs("", loc), L"");
    EXPECT_EQ(Quarn::mbs_to_wcs("", Utf8Locale()), L"");
    EXPECT_EQ(Quarn::wcs_to_mbs(L"", loc), "");
    EXPECT_EQ(Quarn::wcs_to_mbs(L"", Utf8Locale()), "");
    EXPECT_EQ(Quarn::utf8_to_wcs(""), L"");
    EXPECT_EQ(Quarn::wcs_to_utf8(L""), "");
    EXPECT_EQ(Quarn::mbs_to_tcs("", loc), L"");
    EXPECT_EQ(Quarn::tcs_to_mbs(L"", loc), "");
    EXPECT_EQ(Quarn::utf8_to_tcs("", loc), L"");
    EXPECT_EQ(Quarn::tcs_to_utf8(L"", loc), "");
    EXPECT_EQ(Quarn::utf8_to_mbs("", loc), "");
    EXPECT_EQ(Quarn::mbs_to_utf8("", loc), "");
    EXPECT_EQ(Quarn::tcs_to_wcs(L"", loc), L"");
    EXPECT_EQ(Quarn::wcs_to_tcs(L"", loc), L"");
}

TEST(ConversionTest, TcsWcsCopiesAreExactWithEmbeddedNuls) {
    // Six elements, among them two NULs and a surrogate that the UTF-8 facet refuses. They survive
    // because tcs and wcs are both wide here and the text is copied without going through the
    // facet.
    const std::wstring text = L"a\0\xD800\0b\x10FFFF"s;
    EXPECT_EQ(Quarn::tcs_to_wcs(text, Utf8Locale()), text);
    EXPECT_EQ(Quarn::wcs_to_tcs(text, std::locale()), text);
}

// ---- Conversions of views -------------------------------------------------------------------

// The result of a conversion, or the message of what it threw.
template <class F>
auto Outcome(F&& f) -> std::pair<decltype(f()), std::string> {
    // A success is paired with an empty message and a failure with an empty result, so two
    // outcomes are equal only if both the value and the text match. The type of the exception is
    // not part of the comparison.
    try {
        return {f(), ""};
    } catch (const std::exception& e) {
        return {{}, e.what()};
    }
}

// Each view form against its twin on the same text: the same result or the same exception.
TEST(ViewConversionTest, ViewFormsGiveTheAnswersOfTheirTwins) {
    // The case tables store pointers to locales. That works because the classic locale and those
    // of the two helper functions are static objects that outlive the tables.
    const std::locale& classic = std::locale::classic();
    const struct {
        std::string narrow;
        const std::locale* loc;
    } narrowCases[] = {
        {"", &classic},
        {"caf\xe9", &classic},
        {"ab\0\xe9"s, &classic},
        {"a\xc3\xa9\xe6\x97\xa5", &Utf8Locale()},
        {"a\xe6\x97", &Utf8Locale()},
        {"ab\0\xff"s, &Utf8Locale()},
        {"\x81\x41z\x82", &DoubleByteLocale()},
        {"\x81\x20", &DoubleByteLocale()},
    };
    // The cases cover plain success, a cut at a NUL, an incomplete end and both facets' errors;
    // for the failing ones the messages are compared.
    for (const auto& c : narrowCases) {
        EXPECT_EQ(Outcome([&] { return Quarn::MultibyteToWide(c.narrow, *c.loc); }),
                  Outcome([&] { return Quarn::mbs_to_wcs(c.narrow, *c.loc); }))
            << c.narrow;
    }
    const struct {
        std::wstring wide;
        const std::locale* loc;
    } wideCases[] = {
        {L"", &classic},
        {L"caf\xe9", &classic},
        {L"ab\0\x100"s, &classic},
        {L"a\xe9\x65E5\x1F600", &Utf8Locale()},
        {L"ab\0\xD800"s, &Utf8Locale()},
        {std::wstring(100, L'\x4E41'), &DoubleByteLocale()},
        {L"\xe9", &DoubleByteLocale()},
    };
    for (const auto& c : wideCases) {
        EXPECT_EQ(Outcome([&] { return Quarn::WideToMultibyte(c.wide, *c.loc); }),
                  Outcome([&] { return Quarn::wcs_to_mbs(c.wide, *c.loc); }));
    }
    // An empty view without data.
    EXPECT_EQ(Quarn::MultibyteToWide(std::string_view(), Utf8Locale()), L"");
    // A default-made view has a null data pointer and size zero, unlike a view of an empty string,
    // whose pointer is not null.
    EXPECT_EQ(Quarn::WideToMultibyte(std::wstring_view(), Utf8Locale()), "");

    const std::string utf8Cases[] = {
        "",       "hello",     "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80",
        "a\x80z", "\xe6\x97z", "ab\0\xff\xe6\x97\xa5"s,
    };
    // The UTF-8 decoder replaces malformed bytes instead of throwing, so the results are compared
    // directly, without Outcome.
    for (const auto& utf8 : utf8Cases) {
        const std::wstring twin = Quarn::utf8_to_wcs(utf8);
        EXPECT_EQ(Quarn::Utf8ToWide(std::string_view(utf8)), twin) << utf8;
        // Copies byte by byte into char8_t, which keeps the bits, so the overload for
        // u8string_view sees the same malformed input as the one for string_view.
        const std::u8string units(utf8.begin(), utf8.end());
        EXPECT_EQ(Quarn::Utf8ToWide(std::u8string_view(units)), twin) << utf8;
    }
    const std::wstring wideUtf8Cases[] = {
        L"", L"hello", L"a\xe9\x65E5\x1F600", L"a\xD800z", L"ab\0\x65E5"s,
    };
    for (const auto& wide : wideUtf8Cases) {
        const std::string twin = Quarn::wcs_to_utf8(wide);
        EXPECT_EQ(Quarn::WideToUtf8(wide), twin);
        const std::u8string units = Quarn::WideToU8(wide);
        EXPECT_EQ(std::string(units.begin(), units.end()), twin);  // gtest prints no u8string
    }
    // The literal picks the char8_t overload; its ü is the two bytes 0xC3 0xBC and must decode to
    // U+00FC.
    EXPECT_EQ(Quarn::Utf8ToWide(u8"Z\u00fcrich"), L"Z\xfcrich");
    EXPECT_EQ(Quarn::Utf8ToWide(std::string_view()), L"");
    EXPECT_EQ(Quarn::WideToUtf8(std::wstring_view()), "");

    // A view that ends inside a longer text converts its own elements only, whether it ends in
    // the block paths' reach or inside a multi-byte sequence.
    const std::string text = std::string(70, 'x') + "\xe6\x97\xa5\xc3\xa9" + std::string(40, 'y');
    // The text has 115 bytes but 112 characters: 70 + 2 + 40. The two loops below therefore have
    // different upper ends.
    const std::wstring wideText = Quarn::utf8_to_wcs(text);
    // At n = 71 the view ends after the byte 0xE6, while 0x97 0xA5 follow in memory. The right
    // answer is 70 x and one U+FFFD, as for the copied substring; a decoder that read past the
    // view would find U+65E5.
    for (std::size_t n = 60; n < text.size(); ++n) {
        EXPECT_EQ(Quarn::Utf8ToWide(std::string_view(text).substr(0, n)),
                  Quarn::utf8_to_wcs(text.substr(0, n)))
            << n;
    }
    // The same for the encoder, whose view ends before, between and after the two multi-byte
    // characters without a NUL behind it.
    for (std::size_t n = 60; n < wideText.size(); ++n) {
        EXPECT_EQ(Quarn::WideToUtf8(std::wstring_view(wideText).substr(0, n)),
                  Quarn::wcs_to_utf8(wideText.substr(0, n)))
            << n;
    }
}

// ---- UTF-8 conversions ------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    // A std::string and not a pointer, so that a case can contain NULs.
    std::string utf8;
    std::wstring wide;
};

TEST(Utf8DecodeTest, TableOfCases) {
    const std::wstring r = L"\xFFFD";
    // The number of replacements follows from where a sequence first goes wrong. F0 9F 98 before z
    // is a valid beginning and gives one U+FFFD. In E0 80 AF the byte 80 may not follow E0, so E0
    // stands alone, and 80 and AF are stray continuations: three. The "limits" case has the first
    // and last characters of the lengths.
    const DecodeCase cases[] = {
        {"ascii", "hello", L"hello"},
        {"all lengths", "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", L"a\xe9\x65E5\x1F600"},
        {"limits", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         L"\x7f\x80\x7ff\x800\xffff\x10000\x10ffff"},
        {"stray continuation", "a\x80z", L"a" + r + L"z"},
        {"continuations", "\x80\xbf", r + r},
        {"truncated at end", "a\xe6\x97", L"a" + r},
        {"truncated before ascii", "\xe6\x97z", r + L"z"},
        {"truncated four-byte", "\xf0\x9f\x98z", r + L"z"},
        {"lead then lead", "\xc3\xc3\xa9", r + L"\xe9"},
        {"overlong two-byte", "\xc0\x80\xc1\xbf", r + r + r + r},
        {"overlong three-byte", "\xe0\x80\xaf", r + r + r},
        {"overlong four-byte", "\xf0\x80\x80\xaf", r + r + r + r},
        {"surrogate", "\xed\xa0\x80", r + r + r},
        {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
        {"invalid leads", "\xf5\xf8\xfe\xff", r + r + r + r},
        {"embedded NUL", "ab\0\xff\xe6\x97\xa5"s, L"ab"},
        {"leading NUL", "\0abc"s, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quarn::utf8_to_wcs(c.utf8), c.wide) << c.name;
        // The tcs form takes a locale, but the classic one must not restrict the result to
        // Latin-1.
        EXPECT_EQ(Quarn::utf8_to_tcs(c.utf8, std::locale()), c.wide) << c.name;
    }
}

TEST(Utf8DecodeTest, MalformedBytesAtEveryOffsetOfTheAsciiFastPath) {
    // The decoder takes 16-byte blocks of ASCII at once; a bad byte anywhere in or next to a
    // block must still be seen.
    for (std::size_t at = 0; at < 40; ++at) {
        // 40 bytes are two blocks of 16 and a rest of 8, so the loop puts the odd byte into both
        // blocks and into the rest.
        std::string utf8(40, 'x');
        std::wstring wide(40, L'x');
        utf8[at] = '\x80';
        wide[at] = L'\xFFFD';
        EXPECT_EQ(Quarn::utf8_to_wcs(utf8), wide) << at;
        // Overwrites the bad byte at the same place. The result must now end before it, so the
        // U+FFFD in wide falls outside the compared part.
        utf8[at] = '\0';
        EXPECT_EQ(Quarn::utf8_to_wcs(utf8), wide.substr(0, at)) << at;
    }
}

// The decoding rules written out plainly: one U+FFFD per maximal ill-formed subpart.
std::wstring ReferenceDecode(const std::string& utf8) {
    std::wstring out;
    // c_str() makes the text end at its first NUL, which is where the decoder under test stops.
    const std::size_t n = std::string(utf8.c_str()).size();
    for (std::size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 1;
        // The range allowed for the second byte of a sequence. Some lead bytes narrow it below;
        // the loop widens it again for the later bytes.
        unsigned lo = 0x80, hi = 0xBF;
        char32_t cp = b;
        // C0 and C1 are left out, as they could only start overlong forms. They fall through to
        // the last branch.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // After E0 a second byte below A0 would be overlong, and after ED one above 9F would
            // give a surrogate.
            len = 3, cp = b & 0x0F, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would
            // go past U+10FFFF.
            len = 4, cp = b & 0x07, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        } else if (b >= 0x80) {
            // Stray continuations and bytes that cannot lead. The length stays 1, so the
            // replacement is emitted as if it were a complete character.
            cp = 0xFFFD;
        }
        std::size_t k = 1;
        // For E6 97 A5 the value goes from 6 to 0x197 to 0x65E5, six bits at a time.
        for (; k < len && i + k < n; ++k, lo = 0x80, hi = 0xBF) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if (c < lo || c > hi) {
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        out += static_cast<wchar_t>(k == len ? cp : 0xFFFD);
        // Skips the accepted bytes but not the one that broke the sequence, which may start a
        // character itself. For E6 97 z, k is 2: one U+FFFD comes out and z is decoded next.
        i += k;
    }
    return out;
}

TEST(Utf8DecodeTest, EveryShortByteSequenceInEveryContextMatchesTheRules) {
    // Bytes at the edges of the ranges that matter, in all sequences of up to four, placed at
    // block edges, after ASCII and after three-byte characters, at the end or followed by text.
    const unsigned char alphabet[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                      0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
    const std::string prefixes[] = {"", std::string(13, 'a'), std::string(15, 'a'),
                                    "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5",
                                    std::string(30, 'a') + "\xc3\xa9"};
    const std::string suffixes[] = {"", std::string(20, 'z')};
    // The 16 bytes give 16 + 256 + 4096 + 65536 = 69904 sequences, and ten contexts each make
    // 699040 texts. Mismatches are counted because reporting each of them could flood the output.
    std::size_t nFailures = 0;
    for (std::size_t len = 1; len <= 4; ++len) {
        std::size_t total = 1;
        for (std::size_t k = 0; k < len; ++k) {
            total *= std::size(alphabet);
        }
        for (std::size_t code = 0; code < total; ++code) {
            std::string bytes;
            // Reads code as a number in base 16 whose lowest digit picks the first byte: with len
            // 2, code 0x21 gives the bytes 0x80 0x8F.
            for (std::size_t k = 0, c = code; k < len; ++k, c /= std::size(alphabet)) {
                bytes += static_cast<char>(alphabet[c % std::size(alphabet)]);
            }
            for (const auto& prefix : prefixes) {
                for (const auto& suffix : suffixes) {
                    const std::string utf8 = prefix + bytes + suffix;
                    // The counter moves only on a mismatch, and the first nine are printed. The
                    // final check still counts the rest.
                    if (Quarn::utf8_to_wcs(utf8) != ReferenceDecode(utf8) && ++nFailures < 10) {
                        ADD_FAILURE() << "bytes " << ::testing::PrintToString(utf8);
                    }
                }
            }
        }
    }
    EXPECT_EQ(nFailures, 0u);
}

TEST(Utf8CodecTest, LongTextsMatchTheRulesAcrossBlocksAndBuffers) {
    // The converters take blocks of 16 and 32 elements and go through a buffer of 2048 input
    // elements at a time: runs of each kind of sequence, shifted by every offset within a block,
    // cross all of those edges, and ill-formed runs take the decoder's second measuring pass.
    const std::string units[] = {
        "a",    "\xc3\xa9", "\xe6\x97\xa5", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xf0\x9f\x98\x80",
        "\x80", "\xe6\x97", "\xed\xa0\x80"};
    for (const std::string& unit : units) {
        // Shifts of 0 to 32 put the start of the run at each offset of a 32-element block.
        for (std::size_t shift = 0; shift < 33; ++shift) {
            std::string utf8(shift, 'x');
            while (utf8.size() < 4200) {
                // Near each multiple of 700 bytes a z breaks the run. A unit has at most four
                // bytes, so the size cannot jump over the window of four. The length of 4200 goes
                // past two buffers of 2048.
                utf8 += unit + (utf8.size() % 700 < 4 ? "z" : "");
            }
            const std::wstring wide = Quarn::utf8_to_wcs(utf8);
            ASSERT_EQ(wide, ReferenceDecode(utf8)) << ::testing::PrintToString(unit) << shift;
            // The facet can serve as the reference even for ill-formed units, since the decoder
            // has already turned them into U+FFFD, which the facet can encode.
            ASSERT_EQ(Quarn::wcs_to_utf8(wide), Quarn::wcs_to_mbs(wide, Utf8Locale()))
                << ::testing::PrintToString(unit) << shift;
        }
    }
}

TEST(Utf8EncodeTest, LongRunsOfEachLengthAcrossTheBuffer) {
    // Every character of four bytes is the most output per input element the encoder's buffer
    // must hold; the lengths go past one and two buffers of 2048 characters.
    for (const wchar_t c : {L'x', L'\xE9', L'\x65E5', static_cast<wchar_t>(0x1F600), L'\xD800'}) {
        // One below, at and one above a full buffer, then one below and one above two full
        // buffers.
        for (const std::size_t length : {2047u, 2048u, 2049u, 4095u, 4097u}) {
            const std::wstring text(length, c);
            // The facet would throw on a surrogate, so the expected text carries the replacement
            // that the encoder has to make.
            const std::wstring expected(length, c == 0xD800 ? L'\xFFFD' : c);
            ASSERT_EQ(Quarn::wcs_to_utf8(text), Quarn::wcs_to_mbs(expected, Utf8Locale()))
                << "U+" << std::hex << static_cast<unsigned>(c) << std::dec << " " << length;
        }
    }
}

TEST(Utf8EncodeTest, NonCharactersBecomeReplacement) {
    const std::string r = "\xef\xbf\xbd";
    EXPECT_EQ(Quarn::wcs_to_utf8(L"a\xD800z"), "a" + r + "z");
    EXPECT_EQ(Quarn::wcs_to_utf8(L"\xDFFF"), r);
    // In UTF-32 surrogate code points are not characters, paired or not.
    EXPECT_EQ(Quarn::wcs_to_utf8(L"\xD83D\xDE00"), r + r);
    // 0x110000 is the first value above the last code point, U+10FFFF.
    EXPECT_EQ(Quarn::wcs_to_utf8(std::wstring(1, static_cast<wchar_t>(0x110000))), r);
    EXPECT_EQ(Quarn::wcs_to_utf8(std::wstring(1, static_cast<wchar_t>(-1))), r);
    EXPECT_EQ(Quarn::tcs_to_utf8(L"\xD800", std::locale()), r);
}

TEST(Utf8EncodeTest, OddCharacterAtEveryOffsetOfARun) {
    // The encoder takes runs of ASCII and of three-byte characters several at a time; a character
    // of another kind anywhere in or next to such a run must still be seen.
    const wchar_t odd[] = {0xD800, 0xDFFF, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x41, 0xE9};
    for (const wchar_t run : {L'\x65E5', L'x', L'\xE9'}) {
        // Lengths from 1 to 24 with the odd character at each position also cover the short rests
        // that a block of several characters leaves.
        for (std::size_t length = 1; length <= 24; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                for (const wchar_t c : odd) {
                    std::wstring text(length, run), expected(length, run);
                    text[at] = c;
                    expected[at] = c >= 0xD800 && c <= 0xDFFF ? L'\xFFFD' : c;
                    ASSERT_EQ(Quarn::wcs_to_utf8(text), Quarn::wcs_to_mbs(expected, Utf8Locale()))
                        << "length " << length << " at " << at << " U+" << std::hex
                        << static_cast<unsigned>(c);
                }
            }
        }
    }
}

TEST(Utf8EncodeTest, StopsAtEmbeddedNul) {
    // The surrogate after the NUL yields no replacement, because encoding has ended before it.
    EXPECT_EQ(Quarn::wcs_to_utf8(L"ab\0\xD800"s), "ab");
    EXPECT_EQ(Quarn::wcs_to_utf8(L"\0ab"s), "");
    for (std::size_t at = 0; at < 12; ++at) {
        std::wstring wide(12, L'x');
        wide[at] = L'\0';
        EXPECT_EQ(Quarn::wcs_to_utf8(wide), std::string(at, 'x')) << at;
    }
}

TEST(Utf8EncodeTest, StopsAtANulAtEveryOffsetOfEachKindOfRun) {
    // The NUL is found by the block paths of each kind of run, within a block, at its edges and at
    // the edges of the 2048-character buffer.
    std::vector<std::size_t> offsets = {2047, 2048, 2049, 4100};
    // Positions 0 to 39 cover a block of 32 elements, its edge and the start of the next one.
    for (std::size_t at = 0; at < 40; ++at) {
        offsets.push_back(at);
    }
    for (const wchar_t run : {L'x', L'\xE9', L'\x65E5', static_cast<wchar_t>(0x1F600)}) {
        for (const std::size_t at : offsets) {
            // Longer than the largest offset, 4100, so text that must not be encoded follows each
            // NUL.
            std::wstring wide(5000, run);
            wide[at] = L'\0';
            ASSERT_EQ(Quarn::wcs_to_utf8(wide),
                      Quarn::wcs_to_mbs(std::wstring(at, run), Utf8Locale()))
                << "U+" << std::hex << static_cast<unsigned>(run) << std::dec << " at " << at;
        }
    }
}

TEST(Utf8EncodeTest, TextWhoseBytesPerCharacterGrowAfterTheFirstBuffer) {
    // The result's room is estimated from the first buffer; text of up to four times as many
    // bytes per character after it must still come out whole.
    const std::wstring wide = std::wstring(3000, L'x') + std::wstring(3000, L'\x65E5') +
                              std::wstring(3000, static_cast<wchar_t>(0x1F600)) + L"end";
    // The first 2048 characters take one byte each, a rate that would give 9003 bytes for the 9003
    // characters. The result has 3000 + 9000 + 12000 + 3 = 24003.
    EXPECT_EQ(Quarn::wcs_to_utf8(wide), Quarn::wcs_to_mbs(wide, Utf8Locale()));
}

TEST(Utf8CodecTest, EveryScalarValueMatchesThePlatformAndRoundTrips) {
    std::wstring all;
    // NUL is left out because it would end the text, and the surrogates because they are not
    // scalar values: the facet refuses them and the encoder replaces them.
    for (std::uint32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            all += static_cast<wchar_t>(c);
        }
        if (c % 97 == 0) {
            all += L"0123456789abcdefghij";  // ASCII runs for the fast paths
        }
    }
    const std::string utf8 = Quarn::wcs_to_utf8(all);
    // The C.UTF-8 facet of the C library is an independent UTF-8 codec.
    EXPECT_EQ(utf8, Quarn::wcs_to_mbs(all, Utf8Locale()));
    // utf8 has just been compared with the facet's output, so an error shared by encoder and
    // decoder could not hide in the round trip.
    EXPECT_EQ(Quarn::utf8_to_wcs(utf8), all);
    EXPECT_EQ(Quarn::tcs_to_utf8(Quarn::utf8_to_tcs(utf8, std::locale()), std::locale()), utf8);
}

}  // namespace
