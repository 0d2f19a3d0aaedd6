// Conversions between the wide text of the library and libxml2's UTF-8.

#include "xml_iconv.h"

#include <cstdint>
#include <cstring>

#include "quarn/convert.h"

namespace Quarn::Impl {

namespace {

enum class TextKind { kAscii, kUnicode, kInvalid };

// Whether XML allows the character: tab, line feed, carriage return, U+0020 to U+D7FF, U+E000
// to U+FFFD and U+10000 to U+10FFFF; and NUL, which ends the text.
bool IsXmlChar(std::uint32_t n) {
    if (n < 0x20)
        return n == 0 || n == 0x9 || n == 0xA || n == 0xD;
    if (n < 0xD800)
        return true;
    if (n < 0x10000)
        return n >= 0xE000 && n <= 0xFFFD;
    return n <= 0x10FFFF;
}

// kAscii when every character is below U+0080; kInvalid when an element is no Unicode scalar
// value or a character that XML does not allow.
TextKind Classify(const std::wstring& strText) {
    TextKind kind = TextKind::kAscii;
    for (const wchar_t c : strText) {
        const auto n = static_cast<std::uint32_t>(c);
        if (!IsXmlChar(n))
            return TextKind::kInvalid;
        if (n >= 0x80)
            kind = TextKind::kUnicode;
    }
    return kind;
}

// Copies `nCount` characters from `pIn` to `pOut`, each converted to `Out`, and answers whether
// `isOther` holds for one of them. In blocks of a fixed length between buffers that do not
// overlap, which the compiler turns into vector code.
template <typename In, typename Out, typename IsOther>
bool CopyChars(const In* __restrict pIn, std::size_t nCount, Out* __restrict pOut,
               IsOther isOther) {
    constexpr std::size_t kBlock = 16;
    std::uint32_t nOther = 0;
    std::size_t i = 0;
    for (; nCount - i >= kBlock; i += kBlock) {
        for (std::size_t k = i; k < i + kBlock; ++k) {
            nOther |= isOther(pIn[k]) ? 1u : 0u;
            pOut[k] = static_cast<Out>(pIn[k]);
        }
    }
    for (; i < nCount; ++i) {
        nOther |= isOther(pIn[i]) ? 1u : 0u;
        pOut[i] = static_cast<Out>(pIn[i]);
    }
    return nOther != 0;
}

}  // namespace

void XmlTextToWide(const xmlChar* pszText, std::wstring& strOut) {
    const char* pszBytes = reinterpret_cast<const char*>(pszText);
    const std::size_t nBytes = std::strlen(pszBytes);
    // Emptied first, so that a string that has to grow copies nothing.
    strOut.clear();
    strOut.resize(nBytes);
    const auto* pBytes = reinterpret_cast<const unsigned char*>(pszBytes);
    if (CopyChars(pBytes, nBytes, strOut.data(), [](unsigned char c) { return c >= 0x80; }))
        strOut = utf8_to_wcs(std::string(pszBytes, nBytes));
}

bool WideToXmlText(const std::wstring& strText, std::string& strOut) {
    const std::size_t nChars = strText.size();
    strOut.clear();
    strOut.resize(nChars);
    char* pOut = strOut.data();
    // U+0020..U+007F are their own UTF-8, and XML allows them anywhere.
    if (!CopyChars(strText.data(), nChars, pOut,
                   [](wchar_t c) { return static_cast<std::uint32_t>(c) - 0x20 >= 0x60; }))
        return true;
    switch (Classify(strText)) {
        case TextKind::kAscii:
            // Control characters or a NUL: the copy holds the text, up to the NUL.
            strOut.resize(std::strlen(pOut));
            return true;
        case TextKind::kUnicode:
            strOut = wcs_to_utf8(strText);
            return true;
        case TextKind::kInvalid:
            break;
    }
    return false;
}

}  // namespace Quarn::Impl
