// Base64 encoding and decoding, four symbols at a time through lookup tables.

#include "quarn/base64.h"

#include <array>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "endian_bytes.h"

namespace Quarn {

namespace {

constexpr std::array<char, 65> kAlphabet{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"};
constexpr signed char kInvalid = -2;
constexpr signed char kSkip = -1;

// Decode entry of every byte: the 6-bit value, kSkip for "=" or kInvalid. A byte is read by its
// low seven bits.
constexpr std::array<signed char, 256> MakeDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& entry : table) {
        entry = kInvalid;
    }
    for (int c = 0; c < 256; ++c) {
        const int low = c & 0x7f;
        if (low == '=') {
            table[c] = kSkip;
        }
        for (int v = 0; v < 64; ++v) {
            if (kAlphabet[static_cast<std::size_t>(v)] == low) {
                table[c] = static_cast<signed char>(v);
            }
        }
    }
    return table;
}

constexpr std::array<signed char, 256> kDecode = MakeDecodeTable();

// For the bulk decoder: the bits that the character at position k (0 to 3) of a group of four
// contributes to the group's three bytes, laid out as a little-endian word (byte 0 first).
// "=" and invalid characters set a bit of the unused fourth byte, which sends the group to the
// bit-stream path.
constexpr std::array<std::uint32_t, 256> MakeGroupTable(int k) {
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int entry = kDecode[static_cast<std::size_t>(c)];
        const auto v = static_cast<std::uint32_t>(entry);
        std::uint32_t w = 0x1000000u;
        if (entry >= 0) {
            switch (k) {
                case 0:
                    w = v << 2;
                    break;
                case 1:
                    w = (v >> 4) | ((v & 0xf) << 12);
                    break;
                case 2:
                    w = ((v >> 2) << 8) | ((v & 0x3) << 22);
                    break;
                default:
                    w = v << 16;
                    break;
            }
        }
        table[static_cast<std::size_t>(c)] = w;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kGroup0 = MakeGroupTable(0);
constexpr std::array<std::uint32_t, 256> kGroup1 = MakeGroupTable(1);
constexpr std::array<std::uint32_t, 256> kGroup2 = MakeGroupTable(2);
constexpr std::array<std::uint32_t, 256> kGroup3 = MakeGroupTable(3);

// For the bulk encoder: the two characters of every 12-bit value.
constexpr std::array<char, 8192> MakePairTable() {
    std::array<char, 8192> table{};
    for (int v = 0; v < 4096; ++v) {
        table[static_cast<std::size_t>(2 * v)] = kAlphabet[static_cast<std::size_t>(v >> 6)];
        table[static_cast<std::size_t>(2 * v + 1)] = kAlphabet[static_cast<std::size_t>(v & 0x3f)];
    }
    return table;
}

constexpr std::array<char, 8192> kPairs = MakePairTable();

inline std::uint32_t DecodeGroup(const unsigned char* p) {
    return kGroup0[p[0]] | kGroup1[p[1]] | kGroup2[p[2]] | kGroup3[p[3]];
}

// Decodes whole groups of four alphabet characters from in[i] on, three bytes each, while
// they last; answers at the first group holding "=" or an invalid byte, or near the end. Each
// group is stored as four bytes, the fourth overwritten by the next group or by the zero fill
// that follows the data (it is at most 3 n / 4, within the n + 1 bytes of the buffer).
void DecodeGroups(const unsigned char* in, std::size_t n, std::size_t& i, unsigned char* out,
                  std::size_t& nIndex) {
    for (; i + 8 <= n; i += 8, nIndex += 6) {
        const std::uint32_t x = DecodeGroup(in + i), y = DecodeGroup(in + i + 4);
        if ((x | y) >> 24) {
            break;
        }
        Impl::StoreLittle32(out + nIndex, x);
        Impl::StoreLittle32(out + nIndex + 3, y);
    }
    for (; i + 4 <= n; i += 4, nIndex += 3) {
        const std::uint32_t x = DecodeGroup(in + i);
        if (x >> 24) {
            return;
        }
        Impl::StoreLittle32(out + nIndex, x);
    }
}

// Encodes `n` bytes at `in` into the (n + 2) / 3 * 4 characters at `out`, "=" padded.
void EncodeTo(const unsigned char* in, std::size_t n, char* out) {
    const std::size_t nWhole = n / 3 * 3;
    for (std::size_t i = 0; i < nWhole; i += 3, out += 4) {
        const unsigned x = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(out, &kPairs[2 * (x >> 12)], 2);
        std::memcpy(out + 2, &kPairs[2 * (x & 0xfff)], 2);
    }
    // The last one or two bytes, zero-filled on the right to whole 6-bit groups.
    const std::size_t nRest = n - nWhole;
    if (nRest == 0) {
        return;
    }
    const unsigned x =
        (unsigned{in[nWhole]} << 16) | (nRest == 2 ? unsigned{in[nWhole + 1]} << 8 : 0);
    out[0] = kAlphabet[x >> 18];
    out[1] = kAlphabet[(x >> 12) & 0x3f];
    out[2] = nRest == 2 ? kAlphabet[(x >> 6) & 0x3f] : '=';
    out[3] = '=';
}

// Decodes the `n` characters at `in` into `out`, which holds n + 1 bytes: answers false at the
// first invalid character, true when all are valid. Either way `nWritten` is the number of
// bytes decoded, and the rest of the n + 1 bytes is zero.
bool DecodeTo(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t& nWritten) {
    std::size_t i = 0, nIndex = 0;
    unsigned nHeld = 0, nBuffer = 0;
    bool bValid = true;
    for (;;) {
        // Whole groups are decoded in bulk whenever the bit stream is at a byte boundary that
        // is also a group boundary (no bits held).
        if (nHeld == 0) {
            DecodeGroups(in, n, i, out, nIndex);
        }
        if (i == n) {
            break;
        }
        const signed char nEntry = kDecode[in[i++]];
        if (nEntry == kInvalid) {
            bValid = false;
            break;
        }
        if (nEntry != kSkip) {
            nBuffer = (nBuffer << 6) | static_cast<unsigned>(nEntry);
            nHeld += 6;
            if (nHeld >= 8) {
                nHeld -= 8;
                out[nIndex++] = static_cast<unsigned char>(nBuffer >> nHeld);
                nBuffer &= (1u << nHeld) - 1;
            }
        }
    }
    // Everything after the bytes written, up to n + 1 bytes in all, is zero.
    std::memset(out + nIndex, 0, n + 1 - nIndex);
    nWritten = nIndex;
    return bValid;
}

}  // namespace

const std::array<char, 65> Base64::s_szBase64Alphabet = kAlphabet;

const unsigned Base64::s_nMask[9] = {0x0, 0x1, 0x3, 0x7, 0xf, 0x1f, 0x3f, 0x7f, 0xff};

Base64::~Base64() = default;

unsigned Base64::ReadBits(unsigned nBits, unsigned& nBitsRead, const char* pData, unsigned nSize,
                          unsigned& nIndex, unsigned& nHeld, unsigned& nBuffer) {
    while (nHeld < nBits && nIndex < nSize) {
        nBuffer = (nBuffer << 8) | static_cast<unsigned char>(pData[nIndex++]);
        nHeld += 8;
    }
    unsigned nValue;
    if (nHeld >= nBits) {
        nValue = nBuffer >> (nHeld - nBits);
        nBitsRead = nBits;
        nHeld -= nBits;
    } else {
        nValue = nBuffer << (nBits - nHeld);
        nBitsRead = nHeld;
        nHeld = 0;
    }
    return nValue & s_nMask[nBits];
}

void Base64::WriteBits(unsigned nBits, unsigned nCount, char* pOut, unsigned& nIndex,
                       unsigned& nHeld, unsigned& nBuffer) {
    nBuffer = (nBuffer << nCount) | (nBits & s_nMask[nCount]);
    nHeld += nCount;
    while (nHeld > 7) {
        pOut[nIndex++] = static_cast<char>(nBuffer >> (nHeld - 8));
        nHeld -= 8;
    }
}

int Base64::Encode(const char* pData, unsigned nSize, std::string& strEnc) const {
    assert(pData != 0);
    if (pData == nullptr) {
        return 0;
    }
    strEnc.assign((static_cast<std::size_t>(nSize) + 2) / 3 * 4, '=');
    EncodeTo(reinterpret_cast<const unsigned char*>(pData), nSize, strEnc.data());
    return 1;
}

unsigned Base64::Decode(const char* pszEnc, char* pDecData) const {
    assert(pszEnc != 0);
    assert(pDecData != 0);
    if (pszEnc == nullptr || pDecData == nullptr) {
        return 0;
    }
    const std::size_t n = std::strlen(pszEnc);
    if (n == 0) {
        return 0;
    }
    std::size_t nWritten = 0;
    const bool bValid = DecodeTo(reinterpret_cast<const unsigned char*>(pszEnc), n,
                                 reinterpret_cast<unsigned char*>(pDecData), nWritten);
    return bValid ? static_cast<unsigned>(nWritten) : 0;
}

std::string Base64Encode(std::span<const std::byte> data) {
    std::string text((data.size() + 2) / 3 * 4, '=');
    EncodeTo(reinterpret_cast<const unsigned char*>(data.data()), data.size(), text.data());
    return text;
}

std::string Base64Encode(std::string_view data) {
    return Base64Encode(std::as_bytes(std::span(data)));
}

Expected<std::vector<std::byte>> Base64Decode(std::string_view text) {
    // Base64::Decode counts bytes in an unsigned; this form keeps to the same range.
    if (text.size() >= UINT_MAX) {
        return Error{EOVERFLOW, "Base64 text too long"};
    }
    std::vector<std::byte> bytes(text.size() + 1);
    std::size_t nWritten = 0;
    if (!DecodeTo(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                  reinterpret_cast<unsigned char*>(bytes.data()), nWritten)) {
        return Error{EINVAL, "invalid character in Base64 text"};
    }
    bytes.resize(nWritten);
    return bytes;
}

}  // namespace Quarn
