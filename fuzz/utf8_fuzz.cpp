// The UTF-8 conversions on arbitrary bytes, and on the same bytes read as wide characters.
// Decoding: no NUL in the result, at most one character per byte, and for well-formed input
// (as the C library's UTF-8 facet sees it) the facet's own answer. Every result survives an
// encode-decode round trip unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <stdexcept>
#include <string>

#include "quarn/convert.h"

namespace {

const std::locale& Utf8Locale() {
    static const std::locale loc("C.UTF-8");
    return loc;
}

bool IsScalarValue(wchar_t w) {
    const auto c = static_cast<std::uint32_t>(w);
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool IsScalarText(const std::wstring& text) {
    for (const wchar_t w : text) {
        if (!IsScalarValue(w)) {
            return false;
        }
    }
    return true;
}

void CheckRoundTrip(const std::wstring& wide) {
    if (Quarn::utf8_to_wcs(Quarn::wcs_to_utf8(wide)) != wide) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string bytes(reinterpret_cast<const char*>(pData), nSize);
    const std::wstring decoded = Quarn::utf8_to_wcs(bytes);
    if (decoded.size() > nSize || decoded.find(L'\0') != std::wstring::npos) {
        std::abort();
    }
    // The facet drops a sequence cut off by the end, so the reference sees one more character;
    // it also takes the old forms of values above U+10FFFF, so those texts have no reference.
    const std::string probe = bytes.c_str() + std::string(".");
    try {
        const std::wstring reference = Quarn::mbs_to_wcs(probe, Utf8Locale());
        if (IsScalarText(reference) && reference != Quarn::utf8_to_wcs(probe)) {
            std::abort();
        }
    } catch (const std::runtime_error&) {
        // Ill-formed: no reference answer.
    }
    CheckRoundTrip(decoded);

    // The same bytes as wide characters: every one that is not a character becomes U+FFFD.
    std::wstring wide(nSize / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), pData, wide.size() * sizeof(wchar_t));
    const std::wstring again = Quarn::utf8_to_wcs(Quarn::wcs_to_utf8(wide));
    const std::wstring text32 = wide.c_str();
    if (again.size() != text32.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < again.size(); ++i) {
        if (again[i] != (IsScalarValue(text32[i]) ? text32[i] : L'\xFFFD')) {
            std::abort();
        }
    }
    return 0;
}
