// How many attributes the start tags of a document hold, told from its bytes before it is parsed.

#include "xmlreader_markup.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace Quarn::Impl {

namespace {

// The code units of a document: bytes, or 16-bit or 32-bit units in either byte order. Every
// character of the markup is one unit of its ASCII value.
template <std::size_t nWidth, bool bBigEndian = false>
class Units {
public:
    Units(const unsigned char* pBytes, std::size_t nBytes)
        : m_pBytes(pBytes), m_nCount(nBytes / nWidth) {}

    std::size_t Count() const { return m_nCount; }

    std::uint32_t operator[](std::size_t i) const {
        const unsigned char* p = m_pBytes + i * nWidth;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < nWidth; ++k) {
            n = (n << 8) | p[bBigEndian ? k : nWidth - 1 - k];
        }
        return n;
    }

    /// The first unit `c` from `i` on; `Count()` when there is none.
    std::size_t Find(std::size_t i, char c) const {
        if constexpr (nWidth == 1) {
            const void* pFound =
                i < m_nCount ? std::memchr(m_pBytes + i, c, m_nCount - i) : nullptr;
            return pFound ? static_cast<std::size_t>(static_cast<const unsigned char*>(pFound) -
                                                     m_pBytes)
                          : m_nCount;
        } else {
            while (i < m_nCount && (*this)[i] != static_cast<unsigned char>(c)) {
                ++i;
            }
            return i;
        }
    }

    /// Whether the units from `i` on spell `psz`.
    bool Spell(std::size_t i, const char* psz) const {
        for (; *psz != '\0'; ++psz, ++i) {
            if (i >= m_nCount || (*this)[i] != static_cast<unsigned char>(*psz)) {
                return false;
            }
        }
        return true;
    }

    /// The unit after the first `psz` from `i` on; `Count()` when there is none.
    std::size_t After(std::size_t i, const char* psz) const {
        for (; (i = Find(i, psz[0])) < m_nCount; ++i) {
            if (Spell(i, psz)) {
                return i + std::strlen(psz);
            }
        }
        return m_nCount;
    }

    /// The unit after the quoted text that starts at `i`.
    std::size_t AfterQuoted(std::size_t i) const {
        const std::size_t nEnd = Find(i + 1, static_cast<char>((*this)[i]));
        return nEnd < m_nCount ? nEnd + 1 : m_nCount;
    }

private:
    const unsigned char* m_pBytes;
    std::size_t m_nCount;
};

bool IsQuote(std::uint32_t c) {
    return c == '"' || c == '\'';
}

// The unit after the first `cEnd` from `i` on outside quotes. `nested(i)` gives the end of a
// construct that starts at `i` and is passed over whole, or `i` itself where none starts.
template <class Units, class Nested>
std::size_t AfterClosing(const Units& units, std::size_t i, char cEnd, const Nested& nested) {
    while (i < units.Count()) {
        const std::uint32_t c = units[i];
        if (c == static_cast<unsigned char>(cEnd)) {
            return i + 1;
        }
        const std::size_t nEnd = nested(i);
        if (nEnd != i) {
            i = nEnd;
        } else if (IsQuote(c)) {
            i = units.AfterQuoted(i);
        } else {
            ++i;
        }
    }
    return i;
}

// The end of the markup from `i` on that ends at the first ">" outside quotes.
template <class Units>
std::size_t AfterMarkup(const Units& units, std::size_t i) {
    return AfterClosing(units, i, '>', [](std::size_t j) { return j; });
}

// The end of a comment or processing instruction at `i` ("<!--", "<?"), or of the CDATA section
// there; `i` itself when there is none of them.
template <class Units>
std::size_t AfterTextMarkup(const Units& units, std::size_t i) {
    // Each of them begins "<!" or "<?"; most markup is a tag, which this tells at once.
    if (i + 1 >= units.Count() || (units[i + 1] != '!' && units[i + 1] != '?')) {
        return i;
    }
    if (units.Spell(i, "<!--")) {
        return units.After(i + 4, "-->");
    }
    if (units.Spell(i, "<![CDATA[")) {
        return units.After(i + 9, "]]>");
    }
    if (units.Spell(i, "<?")) {
        return units.After(i + 2, "?>");
    }
    return i;
}

// The end of the internal subset from `i` on (after its "["): its "]".
template <class Units>
std::size_t AfterSubset(const Units& units, std::size_t i) {
    return AfterClosing(units, i, ']', [&](std::size_t j) {
        if (units[j] != '<') {
            return j;
        }
        const std::size_t nEnd = AfterTextMarkup(units, j);
        return nEnd != j ? nEnd : AfterMarkup(units, j + 1);
    });
}

// The end of the declaration from `i` on (after its "<!"), an internal subset included.
template <class Units>
std::size_t AfterDeclaration(const Units& units, std::size_t i) {
    return AfterClosing(units, i, '>', [&](std::size_t j) {
        return units[j] == '[' ? AfterSubset(units, j + 1) : j;
    });
}

// The end of the tag from `i` on (after its "<"): after its ">", or at a "<" where the parser
// finds it broken. `nAttributes` gets its count of "=" outside the values.
template <class Units>
std::size_t AfterTag(const Units& units, std::size_t i, std::size_t& nAttributes) {
    nAttributes = 0;
    while (i < units.Count()) {
        const std::uint32_t c = units[i];
        if (c > '>') {
            ++i;  // a letter, say: none of the units below
            continue;
        }
        if (c == '>') {
            return i + 1;
        }
        if (c == '<') {
            return i;
        }
        if (IsQuote(c)) {
            i = units.AfterQuoted(i);
        } else {
            nAttributes += c == '=' ? 1 : 0;
            ++i;
        }
    }
    return i;
}

template <class Units>
std::size_t MostAttributes(const Units& units) {
    std::size_t nMost = 0;
    for (std::size_t i = 0; (i = units.Find(i, '<')) < units.Count();) {
        const std::size_t nEnd = AfterTextMarkup(units, i);
        if (nEnd != i) {
            i = nEnd;
        } else if (units.Spell(i, "<!")) {
            i = AfterDeclaration(units, i + 2);
        } else {
            std::size_t nAttributes = 0;
            i = AfterTag(units, i + 1, nAttributes);
            nMost = std::max(nMost, nAttributes);
        }
    }
    return nMost;
}

// The encoding that the XML declaration at the start of `units` names; empty for none.
template <class Units>
std::string DeclaredEncoding(const Units& units) {
    if (!units.Spell(0, "<?xml")) {
        return {};
    }
    const std::size_t nEnd = units.After(0, "?>");
    for (std::size_t i = 5; i < nEnd; ++i) {
        if (!units.Spell(i, "encoding")) {
            continue;
        }
        for (i += 8; i < nEnd && (units[i] == ' ' || units[i] == '=' || units[i] == '\t' ||
                                  units[i] == '\r' || units[i] == '\n');) {
            ++i;
        }
        if (i >= nEnd || !IsQuote(units[i])) {
            return {};
        }
        std::string strName;
        for (const std::uint32_t nQuote = units[i++]; i < nEnd && units[i] != nQuote; ++i) {
            strName.push_back(static_cast<char>(units[i]));
        }
        return strName;
    }
    return {};
}

// Whether libxml2 reads a byte document that names `strEncoding` as bytes whose markup is ASCII:
// UTF-8, and the encodings of wider units, which it does not believe a byte document.
bool IsReadAsBytes(const std::string& strEncoding) {
    for (const char* pszPrefix : {"UTF-8", "UTF8", "UTF-16", "UTF16", "UTF-32", "UTF32", "UCS"}) {
        if (strncasecmp(strEncoding.c_str(), pszPrefix, std::strlen(pszPrefix)) == 0) {
            return true;
        }
    }
    return false;
}

// The bytes in UTF-8 as far as they convert from `strEncoding`; false when iconv does not know it.
bool ToUtf8(const std::string& strEncoding, const unsigned char* pBytes, std::size_t nBytes,
            std::string& strOut) {
    const iconv_t converter = iconv_open("UTF-8", strEncoding.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    strOut.assign(nBytes + 64, '\0');
    char* pIn = const_cast<char*>(reinterpret_cast<const char*>(pBytes));
    std::size_t nInLeft = nBytes, nDone = 0;
    while (nInLeft > 0) {
        char* pOut = strOut.data() + nDone;
        std::size_t nOutLeft = strOut.size() - nDone;
        const std::size_t nResult = iconv(converter, &pIn, &nInLeft, &pOut, &nOutLeft);
        nDone = strOut.size() - nOutLeft;
        if (nResult != static_cast<std::size_t>(-1) || errno != E2BIG) {
            break;
        }
        strOut.resize(strOut.size() * 2);
    }
    iconv_close(converter);
    strOut.resize(nDone);
    return true;
}

}  // namespace

std::size_t MostAttributesPerTag(const unsigned char* pBytes, std::size_t nBytes) {
    const auto starts = [&](std::initializer_list<unsigned char> prefix) {
        return nBytes >= prefix.size() && std::equal(prefix.begin(), prefix.end(), pBytes);
    };
    // The units as libxml2 tells them from the first bytes.
    if (starts({0, 0, 0xFE, 0xFF}) || starts({0, 0, 0, '<'})) {
        return MostAttributes(Units<4, true>(pBytes, nBytes));
    }
    if (starts({0xFF, 0xFE, 0, 0}) || starts({'<', 0, 0, 0})) {
        return MostAttributes(Units<4>(pBytes, nBytes));
    }
    if (starts({0xFE, 0xFF}) || starts({0, '<'})) {
        return MostAttributes(Units<2, true>(pBytes, nBytes));
    }
    if (starts({0xFF, 0xFE}) || starts({'<', 0})) {
        return MostAttributes(Units<2>(pBytes, nBytes));
    }
    std::string strDeclaration;
    if (starts({0x4C, 0x6F, 0xA7, 0x94})) {
        // EBCDIC: the declaration in the characters that all its code pages share.
        ToUtf8("IBM037", pBytes, std::min<std::size_t>(nBytes, 256), strDeclaration);
    } else {
        const std::size_t nBom = starts({0xEF, 0xBB, 0xBF}) ? 3 : 0;
        strDeclaration.assign(reinterpret_cast<const char*>(pBytes) + nBom,
                              std::min<std::size_t>(nBytes - nBom, 256));
    }
    const Units<1> declaration(reinterpret_cast<const unsigned char*>(strDeclaration.data()),
                               strDeclaration.size());
    const std::string strEncoding = DeclaredEncoding(declaration);
    std::string strUtf8;
    if (!strEncoding.empty() && !IsReadAsBytes(strEncoding) &&
        ToUtf8(strEncoding, pBytes, nBytes, strUtf8)) {
        return MostAttributes(
            Units<1>(reinterpret_cast<const unsigned char*>(strUtf8.data()), strUtf8.size()));
    }
    return MostAttributes(Units<1>(pBytes, nBytes));
}

}  // namespace Quarn::Impl
