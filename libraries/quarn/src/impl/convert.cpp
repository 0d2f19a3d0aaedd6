// Text conversions through a locale's code conversion facet (Latin-1 for the classic locale),
// and the conversions that combine them with UTF-8.

#include "quarn/convert.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string_view>

namespace Quarn {

namespace {

using Codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

constexpr char kDecodeError[] = "can't convert string to wstring";
constexpr char kEncodeError[] = "can't convert wstring to string";

// The classic locale's own facet accepts 7-bit bytes only; the library treats the classic
// locale's narrow encoding as Latin-1 instead. Any locale that carries the classic locale's
// facet object (the classic locale itself, "C", "POSIX", or a locale combined from them for
// LC_CTYPE) gets the Latin-1 treatment; every other facet does its own conversion.
bool IsClassicFacet(const Codecvt& facet) {
    return &facet == &std::use_facet<Codecvt>(std::locale::classic());
}

/// Length of `str` up to its first NUL (all of it when it has none).
std::size_t LengthToNul(std::string_view str) {
    const void* nul = std::memchr(str.data(), 0, str.size());
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - str.data()) : str.size();
}

std::wstring Latin1Decode(std::string_view str) {
    const auto* p = reinterpret_cast<const unsigned char*>(str.data());
    return std::wstring(p, p + LengthToNul(str));
}

std::string Latin1Encode(std::wstring_view str) {
    std::size_t nEnd = str.size();
    for (std::size_t i = 0; i < str.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(str[i]);
        if (c > 0xFF) {
            throw std::runtime_error(kEncodeError);
        }
        if (c == 0 && nEnd == str.size()) {
            nEnd = i;
        }
    }
    std::string result(nEnd, '\0');
    for (std::size_t i = 0; i < nEnd; ++i) {
        result[i] = static_cast<char>(str[i]);
    }
    return result;
}

}  // namespace

const char* Exception::what() const noexcept {
    return m_pszMessage;
}

std::wstring mbs_to_wcs(const std::string& str, const std::locale& loc) {
    return MultibyteToWide(str, loc);
}

std::string wcs_to_mbs(const std::wstring& str, const std::locale& loc) {
    return WideToMultibyte(str, loc);
}

std::wstring MultibyteToWide(std::string_view str, const std::locale& loc) {
    const auto& facet = std::use_facet<Codecvt>(loc);
    if (str.empty()) {
        return {};  // an empty view may have no data for the facet
    }
    if (IsClassicFacet(facet)) {
        return Latin1Decode(str);
    }
    std::wstring buffer(str.size() + 1, L'\0');
    std::mbstate_t state{};
    const char* pFromNext = nullptr;
    wchar_t* pToNext = nullptr;
    const auto result = facet.in(state, str.data(), str.data() + str.size(), pFromNext,
                                 buffer.data(), buffer.data() + buffer.size(), pToNext);
    if (result == std::codecvt_base::error) {
        throw std::runtime_error(kDecodeError);
    }
    return std::wstring(buffer.c_str());
}

std::string WideToMultibyte(std::wstring_view str, const std::locale& loc) {
    const auto& facet = std::use_facet<Codecvt>(loc);
    if (str.empty()) {
        return {};  // an empty view may have no data for the facet
    }
    if (IsClassicFacet(facet)) {
        return Latin1Encode(str);
    }
    const auto nMaxLength = static_cast<std::size_t>(facet.max_length());
    std::string buffer((str.size() + 1) * (nMaxLength ? nMaxLength : 1), '\0');
    std::mbstate_t state{};
    const wchar_t* pFromNext = nullptr;
    char* pToNext = nullptr;
    const auto result = facet.out(state, str.data(), str.data() + str.size(), pFromNext,
                                  buffer.data(), buffer.data() + buffer.size(), pToNext);
    if (result == std::codecvt_base::error) {
        throw std::runtime_error(kEncodeError);
    }
    return std::string(buffer.c_str());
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

std::wstring utf8_to_wcs(const std::string& str) {
    return Utf8ToWide(std::string_view(str));
}

std::string wcs_to_utf8(const std::wstring& str) {
    return WideToUtf8(std::wstring_view(str));
}

std::wstring Utf8ToWide(std::u8string_view str) {
    return Utf8ToWide(std::string_view(reinterpret_cast<const char*>(str.data()), str.size()));
}

std::u8string WideToU8(std::wstring_view str) {
    const std::string utf8 = WideToUtf8(str);
    return std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
}

}  // namespace Quarn
