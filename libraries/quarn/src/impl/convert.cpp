#include "quarn/convert.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <stdexcept>

namespace Quarn {

namespace {

using Codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kDecodeError[] = "can't convert string to wstring";
constexpr char kEncodeError[] = "can't convert wstring to string";
constexpr char kUnknownError[] = "Unknown Error";

// ---- Locale-driven conversions ----------------------------------------------------------------

// The classic locale's own facet accepts 7-bit bytes only; the library treats the classic
// locale's narrow encoding as Latin-1 instead. Any locale that carries the classic locale's
// facet object (the classic locale itself, "C", "POSIX", or a locale combined from them for
// LC_CTYPE) gets the Latin-1 treatment; every other facet does its own conversion.
bool IsClassicFacet(const Codecvt& facet) {
    return &facet == &std::use_facet<Codecvt>(std::locale::classic());
}

/// Length of `str` up to its first NUL (all of it when it has none).
std::size_t LengthToNul(const std::string& str) {
    const void* nul = std::memchr(str.data(), 0, str.size());
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - str.data()) : str.size();
}

std::wstring Latin1Decode(const std::string& str) {
    const auto* p = reinterpret_cast<const unsigned char*>(str.data());
    return std::wstring(p, p + LengthToNul(str));
}

std::string Latin1Encode(const std::wstring& str) {
    std::size_t nEnd = str.size();
    for (std::size_t i = 0; i < str.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(str[i]);
        if (c > 0xFF)
            throw std::runtime_error(kEncodeError);
        if (c == 0 && nEnd == str.size())
            nEnd = i;
    }
    std::string result(nEnd, '\0');
    for (std::size_t i = 0; i < nEnd; ++i)
        result[i] = static_cast<char>(str[i]);
    return result;
}

// ---- UTF-8 codec ------------------------------------------------------------------------------

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

/// True when the 16 bytes at `p` are all below 0x80.
inline bool IsAscii16(const unsigned char* p) {
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & kHighBits) == 0;
}

/// Widens the 16 ASCII bytes at `p` to 16 wide characters at `out`.
inline void WidenAscii16(const unsigned char* p, wchar_t* out) {
    unsigned char bytes[16];
    std::memcpy(bytes, p, 16);
    for (int k = 0; k < 16; ++k)
        out[k] = bytes[k];
}

/// Decodes one multibyte sequence whose lead byte `s[0]` is 0x80 or above, with `n` bytes
/// available. Stores the code point (U+FFFD for an ill-formed stretch) and returns the number of
/// bytes consumed: a whole well-formed sequence, or the maximal ill-formed subpart (at least 1).
inline std::size_t DecodeSequence(const unsigned char* s, std::size_t n, char32_t& cp) {
    const unsigned lead = s[0];
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead < 0xC2) {
        cp = kReplacement;  // stray continuation byte or overlong two-byte lead
        return 1;
    } else if (lead < 0xE0) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        len = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;  // overlong
        if (lead == 0xED)
            hi = 0x9F;  // surrogates
    } else if (lead < 0xF5) {
        len = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;  // overlong
        if (lead == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        cp = kReplacement;
        return 1;
    }
    std::size_t k = 1;
    for (; k < len && k < n; ++k) {
        const unsigned c = s[k];
        if (c < lo || c > hi)
            break;
        cp = (cp << 6) | (c & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    if (k != len)
        cp = kReplacement;
    return k;
}

/// Decodes `n` UTF-8 bytes (no NUL among them) and returns the number of wide characters. The
/// measuring instance (`kStore` false) counts only; the converting one also writes to `out`.
template <bool kStore>
std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, wchar_t* out) {
    std::size_t i = 0, count = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            if (n - i >= 16 && IsAscii16(s + i)) {
                if constexpr (kStore)
                    WidenAscii16(s + i, out + count);
                i += 16;
                count += 16;
            } else {
                if constexpr (kStore)
                    out[count] = s[i];
                ++i;
                ++count;
            }
            continue;
        }
        char32_t cp;
        i += DecodeSequence(s + i, n - i, cp);
        if constexpr (kStore)
            out[count] = static_cast<wchar_t>(cp);
        ++count;
    }
    return count;
}

/// The code point that a wide element stands for: itself if it is a Unicode scalar value,
/// else U+FFFD.
inline char32_t ScalarValue(wchar_t w) {
    const auto c = static_cast<std::uint32_t>(w);
    return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? kReplacement : c;
}

/// Bytes that a wide element needs in UTF-8 (U+FFFD, the stand-in for a non-character, needs 3).
inline std::size_t Utf8Length(wchar_t w) {
    const auto c = static_cast<std::uint32_t>(w);
    return 1 + (c >= 0x80) + (c >= 0x800) + (c >= 0x10000 && c <= 0x10FFFF);
}

/// Measuring pass of the encoder: UTF-8 bytes that `n` wide characters need.
std::size_t MeasureUtf8(const wchar_t* s, std::size_t n) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        total += Utf8Length(s[i]);
    return total;
}

/// Converting pass of the encoder: writes the UTF-8 form of `n` wide characters to `out` and
/// returns the number of bytes written.
std::size_t EncodeUtf8(const wchar_t* s, std::size_t n, unsigned char* out) {
    unsigned char* const start = out;
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 4 &&
            (static_cast<std::uint32_t>(s[i]) | static_cast<std::uint32_t>(s[i + 1]) |
             static_cast<std::uint32_t>(s[i + 2]) | static_cast<std::uint32_t>(s[i + 3])) < 0x80) {
            for (int k = 0; k < 4; ++k)
                out[k] = static_cast<unsigned char>(s[i + k]);
            out += 4;
            i += 4;
            continue;
        }
        const char32_t cp = ScalarValue(s[i++]);
        if (cp < 0x80) {
            *out++ = static_cast<unsigned char>(cp);
        } else if (cp < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace

const char* Exception::what() const noexcept {
    return m_pszMessage;
}

std::wstring mbs_to_wcs(const std::string& str, const std::locale& loc) {
    const auto& facet = std::use_facet<Codecvt>(loc);
    if (IsClassicFacet(facet))
        return Latin1Decode(str);
    std::wstring buffer(str.size() + 1, L'\0');
    std::mbstate_t state{};
    const char* pFromNext = nullptr;
    wchar_t* pToNext = nullptr;
    const auto result = facet.in(state, str.data(), str.data() + str.size(), pFromNext,
                                 buffer.data(), buffer.data() + buffer.size(), pToNext);
    if (result == std::codecvt_base::error)
        throw std::runtime_error(kDecodeError);
    return std::wstring(buffer.c_str());
}

std::string wcs_to_mbs(const std::wstring& str, const std::locale& loc) {
    const auto& facet = std::use_facet<Codecvt>(loc);
    if (IsClassicFacet(facet))
        return Latin1Encode(str);
    const auto nMaxLength = static_cast<std::size_t>(facet.max_length());
    std::string buffer((str.size() + 1) * (nMaxLength ? nMaxLength : 1), '\0');
    std::mbstate_t state{};
    const wchar_t* pFromNext = nullptr;
    char* pToNext = nullptr;
    const auto result = facet.out(state, str.data(), str.data() + str.size(), pFromNext,
                                  buffer.data(), buffer.data() + buffer.size(), pToNext);
    if (result == std::codecvt_base::error)
        throw std::runtime_error(kEncodeError);
    return std::string(buffer.c_str());
}

std::wstring utf8_to_wcs(const std::string& str) {
    const auto* s = reinterpret_cast<const unsigned char*>(str.data());
    const std::size_t n = LengthToNul(str);
    // Measure (the terminating NUL is part of the count), then convert into exactly that much.
    const std::size_t m = DecodeUtf8<false>(s, n, nullptr) + 1;
    std::wstring result(m - 1, L'\0');
    if (DecodeUtf8<true>(s, n, result.data()) + 1 != m)
        throw Exception(kUnknownError);
    return result;
}

std::string wcs_to_utf8(const std::wstring& str) {
    const wchar_t* s = str.data();
    const wchar_t* nul = std::wmemchr(s, L'\0', str.size());
    const std::size_t n = nul ? static_cast<std::size_t>(nul - s) : str.size();
    const std::size_t m = MeasureUtf8(s, n) + 1;
    std::string result(m - 1, '\0');
    if (EncodeUtf8(s, n, reinterpret_cast<unsigned char*>(result.data())) + 1 != m) {
        throw Exception(kUnknownError);
    }
    return result;
}

std::wstring mbs_to_tcs(const std::string& str, const std::locale& loc) {
    return mbs_to_wcs(str, loc);
}

std::string tcs_to_mbs(const std::wstring& str, const std::locale& loc) {
    return wcs_to_mbs(str, loc);
}

std::wstring tcs_to_wcs(const std::wstring& str, const std::locale&) {
    return str;
}

std::wstring wcs_to_tcs(const std::wstring& str, const std::locale&) {
    return str;
}

std::wstring utf8_to_tcs(const std::string& str, const std::locale&) {
    return utf8_to_wcs(str);
}

std::string tcs_to_utf8(const std::wstring& str, const std::locale&) {
    return wcs_to_utf8(str);
}

std::string utf8_to_mbs(const std::string& str, const std::locale& loc) {
    return wcs_to_mbs(utf8_to_wcs(str), loc);
}

std::string mbs_to_utf8(const std::string& str, const std::locale& loc) {
    return wcs_to_utf8(mbs_to_wcs(str, loc));
}

}  // namespace Quarn
