// GUIDs: generation from the kernel's random source, comparison and text form.

#include "quarn/guid.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "guid_random.h"

namespace Quarn {

namespace {

constexpr std::size_t kBodyLength = 36;  // 8-4-4-4-12 digits and four dashes
constexpr std::size_t kBracedLength = kBodyLength + 2;

static_assert(sizeof(Guid) == 16, "Guid must be exactly the 16 bytes of a GUID");

// Writes `nDigits` upper-case hexadecimal digits of `nValue`, most significant first.
wchar_t* PutHex(wchar_t* p, unsigned long long nValue, int nDigits) {
    static const wchar_t s_szDigits[] = L"0123456789ABCDEF";
    for (int i = nDigits - 1; i >= 0; --i) {
        p[i] = s_szDigits[(nValue >> (4 * (nDigits - 1 - i))) & 0xf];
    }
    return p + nDigits;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

// Reads `nDigits` hexadecimal digits into `nValue`; answers 0 at the first character that is not
// one (a NUL included, so reading never passes the end of the text).
int GetHex(const wchar_t*& p, int nDigits, unsigned long long& nValue) {
    nValue = 0;
    for (int i = 0; i < nDigits; ++i, ++p) {
        const int v = HexValue(*p);
        if (v < 0) {
            return 0;
        }
        nValue = (nValue << 4) | static_cast<unsigned>(v);
    }
    return 1;
}

int GetDash(const wchar_t*& p) {
    return *p++ == L'-' ? 1 : 0;
}

// Parses the 36-character body (without braces) at `p` into `guid`; characters after the body
// are not examined.
int ParseBody(const wchar_t* p, Guid& guid) {
    unsigned long long n1, n2, n3, n4, n5;
    if (!GetHex(p, 8, n1) || !GetDash(p) || !GetHex(p, 4, n2) || !GetDash(p) || !GetHex(p, 4, n3) ||
        !GetDash(p) || !GetHex(p, 4, n4) || !GetDash(p) || !GetHex(p, 12, n5)) {
        return 0;
    }
    guid.Data1 = static_cast<unsigned int>(n1);
    guid.Data2 = static_cast<unsigned short>(n2);
    guid.Data3 = static_cast<unsigned short>(n3);
    guid.Data4[0] = static_cast<unsigned char>(n4 >> 8);
    guid.Data4[1] = static_cast<unsigned char>(n4);
    for (int i = 0; i < 6; ++i) {
        guid.Data4[2 + i] = static_cast<unsigned char>(n5 >> (8 * (5 - i)));
    }
    return 1;
}

// Text starting with "{" is parsed as it stands (up to its NUL); other text is parsed as if
// braces were put around all `nLength` characters of it.
int ParseText(const wchar_t* psz, std::size_t nLength, Guid& guid) {
    Guid parsed;
    if (psz[0] == L'{') {
        if (!ParseBody(psz + 1, parsed) || psz[kBracedLength - 1] != L'}' ||
            psz[kBracedLength] != L'\0') {
            return 0;
        }
    } else if (nLength != kBodyLength || !ParseBody(psz, parsed)) {
        return 0;
    }
    guid = parsed;
    return 1;
}

}  // namespace

Guid::Guid() : Data1(0), Data2(0), Data3(0), Data4{} {}

int Guid::Generate() {
    Guid fresh;
    if (!Impl::FillSystemRandom(&fresh, sizeof fresh)) {
        return 0;
    }
    fresh.Data3 = static_cast<unsigned short>((fresh.Data3 & 0x0fff) | 0x4000);
    fresh.Data4[0] = static_cast<unsigned char>((fresh.Data4[0] & 0x3f) | 0x80);
    *this = fresh;
    return 1;
}

void Guid::Clear() {
    *this = Guid();
}

int Guid::Compare(const Guid& other) const {
    if (Data1 != other.Data1) {
        return Data1 < other.Data1 ? -1 : 1;
    }
    if (Data2 != other.Data2) {
        return Data2 < other.Data2 ? -1 : 1;
    }
    if (Data3 != other.Data3) {
        return Data3 < other.Data3 ? -1 : 1;
    }
    for (int i = 0; i < 8; ++i) {
        if (Data4[i] != other.Data4[i]) {
            return Data4[i] - other.Data4[i];
        }
    }
    return 0;
}

int Guid::Test(const Guid& other) const {
    return std::memcmp(this, &other, sizeof *this) == 0;
}

int Guid::None() const {
    return Test(Guid());
}

int Guid::ToString(wchar_t* pszBuffer, int nBraces) const {
    if (pszBuffer == nullptr) {
        return 0;
    }
    wchar_t szText[kBracedLength + 1];
    wchar_t* p = szText;
    *p++ = L'{';
    p = PutHex(p, Data1, 8);
    *p++ = L'-';
    p = PutHex(p, Data2, 4);
    *p++ = L'-';
    p = PutHex(p, Data3, 4);
    *p++ = L'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) {
            *p++ = L'-';
        }
        p = PutHex(p, Data4[i], 2);
    }
    *p++ = L'}';
    *p = L'\0';
    if (nBraces) {
        std::wmemcpy(pszBuffer, szText, kBracedLength + 1);
    } else {
        std::wmemcpy(pszBuffer, szText + 1, kBracedLength);
        pszBuffer[kBodyLength] = L'\0';
    }
    return 1;
}

int Guid::ToString(std::wstring& str, int nBraces) const {
    wchar_t szText[kBracedLength + 1];
    ToString(szText, nBraces);
    str.assign(szText);
    return 1;
}

std::wstring Guid::ToString(int nBraces) const {
    std::wstring str;
    ToString(str, nBraces);
    return str;
}

int Guid::FromString(const std::wstring& str) {
    return str.empty() ? 0 : ParseText(str.c_str(), str.size(), *this);
}

int Guid::FromString(const wchar_t* psz) {
    return psz == nullptr ? 0 : ParseText(psz, std::wcslen(psz), *this);
}

Expected<Guid> ParseGuid(std::string_view text) {
    // Widened byte by byte (a byte above 0x7F is no digit, a NUL no brace or dash), then read
    // by the wide parser, whose braced form must end at the NUL after the closing brace.
    Guid guid;
    if (text.size() == kBodyLength || text.size() == kBracedLength) {
        wchar_t szText[kBracedLength + 1] = {};
        for (std::size_t i = 0; i < text.size(); ++i) {
            szText[i] = static_cast<unsigned char>(text[i]);
        }
        if (ParseText(szText, text.size(), guid)) {
            return guid;
        }
    }
    return Error{EINVAL, "malformed GUID text"};
}

std::string GuidToString(const Guid& guid, bool bBraces) {
    wchar_t szText[kBracedLength + 1];
    guid.ToString(szText, bBraces ? 1 : 0);
    return std::string(szText, szText + std::wcslen(szText));
}

}  // namespace Quarn
