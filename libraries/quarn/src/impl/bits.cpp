// The bit set: storage, logic, shifts and its text form.

#include "quarn/bits.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace Quarn {

namespace {

// Keeps only the low (nSize mod 8) bits of byte nBytes - 1, when there is such a byte and the
// size does not end on a byte boundary.
void KeepLowBits(unsigned char* pData, unsigned nBytes, unsigned nSize) {
    if (nBytes > 0 && nSize % 8 != 0) {
        pData[nBytes - 1] &= static_cast<unsigned char>((1u << (nSize % 8)) - 1);
    }
}

}  // namespace

Bits::Bits() : m_pData(nullptr), m_nCapacityBytes(0), m_nSize(0) {}

Bits::Bits(unsigned nSize) : Bits() {
    SetSize(nSize, 1);
}

Bits::Bits(const Bits& other) : Bits() {
    Clone(other);
}

Bits& Bits::operator=(const Bits& other) {
    Clone(other);
    return *this;
}

Bits::~Bits() {
    Clear();
}

int Bits::SetSize(unsigned nSize, int /*nFlag*/) {
    if (nSize == 0) {
        return 0;
    }
    const unsigned nBytes = SizeToBytes(nSize);
    if (m_nCapacityBytes >= nBytes) {
        m_nSize = nSize;
        return 1;
    }
    auto* pNew = new (std::nothrow) unsigned char[nBytes];
    if (pNew == nullptr) {
        return 0;
    }
    const unsigned nUsed = GetBytes();
    if (nUsed > 0) {
        std::memcpy(pNew, m_pData, nUsed);
    }
    std::memset(pNew + nUsed, 0, nBytes - nUsed);
    delete[] m_pData;
    m_pData = pNew;
    m_nCapacityBytes = nBytes;
    m_nSize = nSize;
    return 1;
}

void Bits::Clear() {
    delete[] m_pData;
    m_pData = nullptr;
    m_nCapacityBytes = 0;
    m_nSize = 0;
}

int Bits::SetData(const unsigned char* pData, unsigned nSize) {
    if (pData == nullptr || nSize == 0) {
        return 0;
    }
    const unsigned nBytes = SizeToBytes(nSize);
    auto* pNew = new (std::nothrow) unsigned char[nBytes];
    if (pNew == nullptr) {
        return 0;
    }
    std::memcpy(pNew, pData, nBytes);
    delete[] m_pData;
    m_pData = pNew;
    m_nCapacityBytes = nBytes;
    m_nSize = nSize;
    return 1;
}

int Bits::Clone(const Bits& other) {
    if (&other == this) {
        return 1;
    }
    if (other.m_nSize == 0) {
        Clear();
        return 1;
    }
    if (!SetSize(other.m_nSize, 1)) {
        return 0;
    }
    std::memcpy(m_pData, other.m_pData, GetBytes());
    return 1;
}

int Bits::Set(unsigned nPos) {
    if (nPos >= m_nSize) {
        return 0;
    }
    m_pData[PosToBytePos(nPos)] |= static_cast<unsigned char>(1u << (nPos % 8));
    return 1;
}

int Bits::Reset(unsigned nPos) {
    if (nPos >= m_nSize) {
        return 0;
    }
    m_pData[PosToBytePos(nPos)] &= static_cast<unsigned char>(~(1u << (nPos % 8)));
    return 1;
}

int Bits::Test(unsigned nPos) const {
    if (nPos >= m_nSize) {
        return 0;
    }
    return (m_pData[PosToBytePos(nPos)] >> (nPos % 8)) & 1;
}

void Bits::SetAll() {
    if (m_nSize == 0) {
        return;
    }
    std::memset(m_pData, 0xff, GetBytes());
    MaskLastByte(m_nSize);
}

void Bits::ResetAll() {
    if (m_nSize > 0) {
        std::memset(m_pData, 0, GetBytes());
    }
}

int Bits::None() const {
    const unsigned nBytes = GetBytes();
    return std::all_of(m_pData, m_pData + nBytes, [](unsigned char c) { return c == 0; }) ? 1 : 0;
}

int Bits::Any() const {
    return None() ? 0 : 1;
}

unsigned Bits::GetSetCount() const {
    const unsigned nWhole = m_nSize / 8;
    unsigned nCount = 0;
    for (unsigned i = 0; i < nWhole; ++i) {
        nCount += static_cast<unsigned>(std::popcount(m_pData[i]));
    }
    if (m_nSize % 8 != 0) {
        const unsigned nLast = m_pData[nWhole] & ((1u << (m_nSize % 8)) - 1);
        nCount += static_cast<unsigned>(std::popcount(nLast));
    }
    return nCount;
}

unsigned Bits::GetUnsetCount() const {
    return m_nSize - GetSetCount();
}

void Bits::ToString(std::wstring& str) const {
    str.assign(m_nSize, L'0');
    for (unsigned p = 0; p < m_nSize; ++p) {
        if (Test(p)) {
            str[m_nSize - 1 - p] = L'1';
        }
    }
}

std::wstring Bits::ToString() const {
    std::wstring str;
    ToString(str);
    return str;
}

void Bits::FromString(const std::wstring& str) {
    Clear();
    const auto itStart =
        std::find_if(str.rbegin(), str.rend(), [](wchar_t c) { return c != L'0' && c != L'1'; });
    const std::size_t nRun = std::min<std::size_t>(itStart - str.rbegin(), UINT_MAX);
    if (nRun == 0 || !SetSize(static_cast<unsigned>(nRun), 1)) {
        return;
    }
    for (unsigned p = 0; p < nRun; ++p) {
        if (str[str.size() - 1 - p] == L'1') {
            Set(p);
        }
    }
}

bool Bits::operator==(const Bits& other) const {
    if (m_nSize != other.m_nSize) {
        return false;
    }
    return m_nSize == 0 || std::memcmp(m_pData, other.m_pData, GetBytes()) == 0;
}

void Bits::MaskLastByte(unsigned nSize) {
    KeepLowBits(m_pData, GetBytes(), nSize);
}

void Bits::Combine(Op op, const Bits& a, unsigned nBytesA, const Bits& b, unsigned nBytesB,
                   Bits& target, unsigned nMaskSize) {
    const unsigned n = std::min(nBytesA, nBytesB);
    for (unsigned i = 0; i < n; ++i) {
        switch (op) {
            case Op::And:
                target.m_pData[i] = a.m_pData[i] & b.m_pData[i];
                break;
            case Op::Or:
                target.m_pData[i] = a.m_pData[i] | b.m_pData[i];
                break;
            case Op::Xor:
                target.m_pData[i] = a.m_pData[i] ^ b.m_pData[i];
                break;
        }
    }
    if (n > 0 && nBytesA == nBytesB) {
        KeepLowBits(target.m_pData, nBytesA, nMaskSize);
    }
}

Bits Bits::Combined(Op op, const Bits& other, unsigned nResultSize) const {
    Bits result;
    // A result that cannot be sized stays empty.
    if (result.SetSize(nResultSize, 1)) {
        Combine(op, *this, GetBytes(), other, other.GetBytes(), result, m_nSize);
    }
    return result;
}

Bits& Bits::CombineInPlace(Op op, const Bits& other, int nResize) {
    const unsigned nBytesA = GetBytes();
    const unsigned nBytesB = other.GetBytes();
    if (nResize) {
        SetSize(other.m_nSize, 1);
    }
    Combine(op, *this, nBytesA, other, nBytesB, *this, m_nSize);
    return *this;
}

Bits Bits::operator&(const Bits& other) const {
    return Combined(Op::And, other, m_nSize);
}

Bits Bits::operator|(const Bits& other) const {
    return Combined(Op::Or, other, other.m_nSize);
}

Bits Bits::operator^(const Bits& other) const {
    return Combined(Op::Xor, other, other.m_nSize);
}

Bits& Bits::operator&=(const Bits& other) {
    return CombineInPlace(Op::And, other, 0);
}

Bits& Bits::operator|=(const Bits& other) {
    return CombineInPlace(Op::Or, other, 1);
}

Bits& Bits::operator^=(const Bits& other) {
    return CombineInPlace(Op::Xor, other, 1);
}

Bits& Bits::operator~() {
    const unsigned nBytes = GetBytes();
    for (unsigned i = 0; i < nBytes; ++i) {
        m_pData[i] = static_cast<unsigned char>(~m_pData[i]);
    }
    MaskLastByte(m_nSize);
    return *this;
}

int Bits::PrepareShift(unsigned nCount) {
    if (nCount == 0 || m_nSize == 0) {
        return 0;
    }
    if (nCount >= m_nSize) {
        ResetAll();
        return 0;
    }
    MaskLastByte(m_nSize);
    return 1;
}

Bits& Bits::operator<<(unsigned nCount) {
    if (!PrepareShift(nCount)) {
        return *this;
    }
    const unsigned nByteShift = nCount / 8, nBitShift = nCount % 8;
    for (unsigned i = GetBytes(); i-- > nByteShift;) {
        unsigned v = unsigned{m_pData[i - nByteShift]} << nBitShift;
        if (nBitShift != 0 && i > nByteShift) {
            v |= m_pData[i - nByteShift - 1] >> (8 - nBitShift);
        }
        m_pData[i] = static_cast<unsigned char>(v);
    }
    std::memset(m_pData, 0, nByteShift);
    MaskLastByte(m_nSize);
    return *this;
}

Bits& Bits::operator>>(unsigned nCount) {
    if (!PrepareShift(nCount)) {
        return *this;
    }
    const unsigned nBytes = GetBytes();
    const unsigned nByteShift = nCount / 8, nBitShift = nCount % 8;
    for (unsigned i = 0; i + nByteShift < nBytes; ++i) {
        unsigned v = m_pData[i + nByteShift] >> nBitShift;
        if (nBitShift != 0 && i + nByteShift + 1 < nBytes) {
            v |= unsigned{m_pData[i + nByteShift + 1]} << (8 - nBitShift);
        }
        m_pData[i] = static_cast<unsigned char>(v);
    }
    std::memset(m_pData + nBytes - nByteShift, 0, nByteShift);
    return *this;
}

Expected<Bits> ParseBits(std::string_view text) {
    // One object, returned as it is: a copy of a set may lose its storage (see Clone).
    Expected<Bits> result;
    if (text.size() > UINT_MAX) {
        result = Error{EOVERFLOW, "bit set text too long"};
    } else if (text.find_first_not_of("01") != std::string_view::npos) {
        result = Error{EINVAL, "bit set text holds a character other than 0 and 1"};
    } else if (!text.empty() && !result->SetSize(static_cast<unsigned>(text.size()), 1)) {
        result = Error{ENOMEM, "no storage for the bit set"};
    } else {
        for (unsigned p = 0; p < text.size(); ++p) {
            if (text[text.size() - 1 - p] == '1') {
                result->Set(p);
            }
        }
    }
    return result;
}

std::string BitsToString(const Bits& bits) {
    const std::wstring str = bits.ToString();
    return std::string(str.begin(), str.end());
}

}  // namespace Quarn
