// The texts of the XML reader and writer, between the library's wide text and libxml2's UTF-8.

#include "xml_text.h"

#include <cstdint>
#include <cstring>

#include "quarn/convert.h"

namespace Quarn::Impl {

namespace {

enum class TextKind { kAscii, kUnicode, kInvalid };

// Whether XML allows the character: tab, line feed, carriage return, U+0020 to U+D7FF, U+E000
// to U+FFFD and U+10000 to U+10FFFF; and NUL, which ends the text.
bool IsXmlChar(std::uint32_t n) {
    if (n < 0x20) {
        return n == 0 || n == 0x9 || n == 0xA || n == 0xD;
    }
    if (n < 0xD800) {
        return true;
    }
    if (n < 0x10000) {
        return n >= 0xE000 && n <= 0xFFFD;
    }
    return n <= 0x10FFFF;
}

// kAscii when every character is below U+0080; kInvalid when an element is no Unicode scalar
// value or a character that XML does not allow.
TextKind Classify(const std::wstring& strText) {
    TextKind kind = TextKind::kAscii;
    for (const wchar_t c : strText) {
        const auto n = static_cast<std::uint32_t>(c);
        if (!IsXmlChar(n)) {
            return TextKind::kInvalid;
        }
        if (n >= 0x80) {
            kind = TextKind::kUnicode;
        }
    }
    return kind;
}

using Bytes4 = std::uint8_t __attribute__((vector_size(4)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));

constexpr std::size_t kBlock = 16;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Copies the 16 bytes at `pIn` as wide characters to `pOut`; true when one is 0x80 or above.
bool WidenBlock(const unsigned char* pIn, wchar_t* pOut) {
    std::uint64_t nHalves[2];
    std::memcpy(nHalves, pIn, sizeof nHalves);
    for (std::size_t k = 0; k < kBlock; k += 4) {
        Bytes4 bytes;
        std::memcpy(&bytes, pIn + k, sizeof bytes);
        const Words4 words = __builtin_convertvector(bytes, Words4);
        std::memcpy(pOut + k, &words, sizeof words);
    }
    return ((nHalves[0] | nHalves[1]) & kHighBits) != 0;
}

// Copies the 16 wide characters at `pIn` as bytes (their low 8 bits) to `pOut`; true when one
// lies outside U+0020..U+007F.
bool NarrowBlock(const wchar_t* pIn, char* pOut) {
    Words4 outside = {};
    for (std::size_t k = 0; k < kBlock; k += 4) {
        Words4 words;
        std::memcpy(&words, pIn + k, sizeof words);
        outside |= reinterpret_cast<Words4>(words - 0x20 >= 0x60);
        const Bytes4 bytes = __builtin_convertvector(words, Bytes4);
        std::memcpy(pOut + k, &bytes, sizeof bytes);
    }
    std::uint64_t nHalves[2];
    std::memcpy(nHalves, &outside, sizeof nHalves);
    return (nHalves[0] | nHalves[1]) != 0;
}

// Copies `nCount` characters from `pIn` to `pOut`, each converted to `Out`, and answers whether
// `copyBlock` (for each 16 of them) or `isOther` (for the rest) holds for one of them.
template <typename In, typename Out, typename CopyBlock, typename IsOther>
bool CopyChars(const In* pIn, std::size_t nCount, Out* pOut, CopyBlock copyBlock, IsOther isOther) {
    bool bOther = false;
    std::size_t i = 0;
    for (; nCount - i >= kBlock; i += kBlock) {
        bOther |= copyBlock(pIn + i, pOut + i);
    }
    for (; i < nCount; ++i) {
        bOther |= isOther(pIn[i]);
        pOut[i] = static_cast<Out>(pIn[i]);
    }
    return bOther;
}

// Decodes the `nBytes` bytes of UTF-8 at `pBytes` into `pOut`, which has room for as many
// characters, and answers the number of characters. The bytes must be well formed, as libxml2
// gives them: a lead byte's value alone tells the length of its sequence. (The library's codec
// checks its input and converts into a string of its own, which for the short texts of a
// document costs more than the conversion.) Whatever the bytes, nothing past them is read.
std::size_t DecodeWellFormed(const unsigned char* pBytes, std::size_t nBytes, wchar_t* pOut) {
    std::size_t nChars = 0;
    for (std::size_t i = 0; i < nBytes; ++nChars) {
        const unsigned int nLead = pBytes[i];
        const std::size_t nLength = nLead < 0x80 ? 1 : nLead < 0xE0 ? 2 : nLead < 0xF0 ? 3 : 4;
        std::uint32_t nCode = nLength == 1 ? nLead : nLead & (0x7Fu >> nLength);
        for (std::size_t k = 1; k < nLength && i + k < nBytes; ++k) {
            nCode = (nCode << 6) | (pBytes[i + k] & 0x3Fu);
        }
        pOut[nChars] = static_cast<wchar_t>(nCode);
        i += nLength;
    }
    return nChars;
}

}  // namespace

void XmlTextToWide(const xmlChar* pszText, std::wstring& strOut) {
    const char* pszBytes = reinterpret_cast<const char*>(pszText);
    const std::size_t nBytes = std::strlen(pszBytes);
    // Emptied first when it has to grow, so that growing copies nothing.
    if (nBytes > strOut.capacity()) {
        strOut.clear();
    }
    strOut.resize(nBytes);
    const auto* pBytes = reinterpret_cast<const unsigned char*>(pszBytes);
    if (CopyChars(pBytes, nBytes, strOut.data(), WidenBlock,
                  [](unsigned char c) { return c >= 0x80; })) {
        strOut.resize(DecodeWellFormed(pBytes, nBytes, strOut.data()));
    }
}

bool WideToXmlText(const std::wstring& strText, std::string& strOut) {
    const std::size_t nChars = strText.size();
    if (nChars > strOut.capacity()) {
        strOut.clear();
    }
    strOut.resize(nChars);
    char* pOut = strOut.data();
    // U+0020..U+007F are their own UTF-8, and XML allows them anywhere.
    if (!CopyChars(strText.data(), nChars, pOut, NarrowBlock,
                   [](wchar_t c) { return static_cast<std::uint32_t>(c) - 0x20 >= 0x60; })) {
        return true;
    }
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
