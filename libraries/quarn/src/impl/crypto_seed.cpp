// The SEED block cipher behind the cipher and hash interface.

#include "crypto_seed.h"

#include <array>
#include <bit>
#include <cstring>

#include "endian_bytes.h"

namespace Quarn::Impl {

namespace {

using Word = std::uint32_t;

// --- The S-boxes and the G function --------------------------------------------------------
//
// S1(x) = A1 . x^247 + 169 and S2(x) = A2 . x^251 + 56 over GF(2^8) with the polynomial
// x^8 + x^6 + x^5 + x + 1, the matrices given by their columns (the image of bit j). The G
// function combines the two S-boxes with the masks m0..m3 into four tables of 32-bit words,
// one for each byte of its input.

constexpr std::array<unsigned char, 8> kA1Columns = {0x2c, 0xd0, 0x69, 0xc2,
                                                     0x41, 0x44, 0x58, 0xe2};
constexpr std::array<unsigned char, 8> kA2Columns = {0xd0, 0x2a, 0xe1, 0x2c,
                                                     0x21, 0x30, 0xa2, 0x6c};
constexpr unsigned kM[4] = {0xfc, 0xf3, 0xcf, 0x3f};

constexpr unsigned GfMultiply(unsigned a, unsigned b) {
    unsigned r = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) {
            r ^= a;
        }
        a <<= 1;
        if (a & 0x100) {
            a ^= 0x163;
        }
    }
    return r;
}

constexpr unsigned GfPower(unsigned x, unsigned e) {
    unsigned r = 1;
    for (; e != 0; e >>= 1, x = GfMultiply(x, x)) {
        if (e & 1) {
            r = GfMultiply(r, x);
        }
    }
    return r;
}

constexpr unsigned SBox(const std::array<unsigned char, 8>& columns, unsigned e, unsigned c,
                        unsigned x) {
    const unsigned y = x == 0 ? 0 : GfPower(x, e);
    unsigned r = c;
    for (unsigned j = 0; j < 8; ++j) {
        if ((y >> j) & 1) {
            r ^= columns[j];
        }
    }
    return r;
}

// Table k serves byte k of the G input (byte 0 the least significant): byte b of its entry is
// the S-box value masked with m[(k + b) % 4]; bytes 0 and 2 use S1, bytes 1 and 3 use S2.
constexpr std::array<Word, 256> MakeSsTable(unsigned k) {
    std::array<Word, 256> table{};
    for (unsigned x = 0; x < 256; ++x) {
        const unsigned s =
            k % 2 == 0 ? SBox(kA1Columns, 247, 169, x) : SBox(kA2Columns, 251, 56, x);
        Word w = 0;
        for (unsigned b = 0; b < 4; ++b) {
            w |= Word{s & kM[(k + b) % 4]} << (8 * b);
        }
        table[x] = w;
    }
    return table;
}

constexpr std::array<Word, 256> kSs0 = MakeSsTable(0);
constexpr std::array<Word, 256> kSs1 = MakeSsTable(1);
constexpr std::array<Word, 256> kSs2 = MakeSsTable(2);
constexpr std::array<Word, 256> kSs3 = MakeSsTable(3);

inline Word G(Word x) {
    return kSs0[x & 0xff] ^ kSs1[(x >> 8) & 0xff] ^ kSs2[(x >> 16) & 0xff] ^ kSs3[x >> 24];
}

// --- Blocks --------------------------------------------------------------------------------

constexpr unsigned kBlock = 16;
// Blocks in flight at once: the rounds of independent blocks overlap in the processor.
constexpr unsigned kLanes = 4;

// Runs N blocks through the 16 Feistel rounds, with the round keys in order (encryption) or
// in reverse (decryption).
template <unsigned N>
void Transform(const Word (&roundKeys)[32], bool bDecrypt, const unsigned char* pIn,
               unsigned char* pOut) {
    Word l0[N], l1[N], r0[N], r1[N];
    for (unsigned n = 0; n < N; ++n) {
        const unsigned char* p = pIn + kBlock * n;
        l0[n] = Impl::LoadBig32(p);
        l1[n] = Impl::LoadBig32(p + 4);
        r0[n] = Impl::LoadBig32(p + 8);
        r1[n] = Impl::LoadBig32(p + 12);
    }
    for (unsigned round = 0; round < 16; ++round) {
        const unsigned k = 2 * (bDecrypt ? 15 - round : round);
        for (unsigned n = 0; n < N; ++n) {
            // F(K, R): the round's output is XORed into L, then the halves change places.
            Word c = r0[n] ^ roundKeys[k];
            Word d = G(r1[n] ^ roundKeys[k + 1] ^ c);
            c = G(c + d);
            d = G(d + c);
            c += d;
            const Word t0 = l0[n] ^ c, t1 = l1[n] ^ d;
            l0[n] = r0[n];
            l1[n] = r1[n];
            r0[n] = t0;
            r1[n] = t1;
        }
    }
    // The last round does not exchange the halves.
    for (unsigned n = 0; n < N; ++n) {
        unsigned char* p = pOut + kBlock * n;
        Impl::StoreBig32(p, r0[n]);
        Impl::StoreBig32(p + 4, r1[n]);
        Impl::StoreBig32(p + 8, l0[n]);
        Impl::StoreBig32(p + 12, l1[n]);
    }
}

// Transforms nWhole bytes (a multiple of the block size) from pIn to pOut, block by block.
void TransformBlocks(const Word (&roundKeys)[32], bool bDecrypt, const unsigned char* pIn,
                     unsigned nWhole, unsigned char* pOut) {
    unsigned i = 0;
    for (; nWhole - i >= kLanes * kBlock; i += kLanes * kBlock) {
        Transform<kLanes>(roundKeys, bDecrypt, pIn + i, pOut + i);
    }
    for (; i < nWhole; i += kBlock) {
        Transform<1>(roundKeys, bDecrypt, pIn + i, pOut + i);
    }
}

}  // namespace

int CryptoBlockCipherSeed::Create() {
    std::memset(m_nRoundKeys, 0, sizeof m_nRoundKeys);
    return 1;
}

void CryptoBlockCipherSeed::Destroy() {}

unsigned CryptoBlockCipherSeed::GetBlockSize() const {
    return kBlock;
}

unsigned CryptoBlockCipherSeed::GetKeySize() const {
    return kBlock;
}

int CryptoBlockCipherSeed::SetKey(const unsigned char* pKey) {
    if (pKey == nullptr) {
        return 0;
    }
    Word k0 = Impl::LoadBig32(pKey), k1 = Impl::LoadBig32(pKey + 4), k2 = Impl::LoadBig32(pKey + 8),
         k3 = Impl::LoadBig32(pKey + 12);
    for (unsigned i = 0; i < 16; ++i) {
        const Word kc = std::rotl(Word{0x9e3779b9}, static_cast<int>(i));
        m_nRoundKeys[2 * i] = G(k0 + k2 - kc);
        m_nRoundKeys[2 * i + 1] = G(k1 - k3 + kc);
        if (i % 2 == 0) {  // K0 || K1 turns right by 8 bits
            const Word t = k0;
            k0 = (k0 >> 8) | (k1 << 24);
            k1 = (k1 >> 8) | (t << 24);
        } else {  // K2 || K3 turns left by 8 bits
            const Word t = k2;
            k2 = (k2 << 8) | (k3 >> 24);
            k3 = (k3 << 8) | (t >> 24);
        }
    }
    return 1;
}

int CryptoBlockCipherSeed::Encrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                                   unsigned char*& pOut, unsigned& nOutSize) const {
    if (pData == nullptr || nSize == 0 || nSize > 0xffffffffu - (kBlock - 1)) {
        return 0;
    }
    const unsigned nWhole = nSize / kBlock * kBlock;
    const unsigned nRest = nSize - nWhole;
    const unsigned nPadded = nWhole + (nRest > 0 ? kBlock : 0);
    nOutSize = 0;
    pOut = new unsigned char[nPadded];
    TransformBlocks(m_nRoundKeys, false, pData, nWhole, pOut);
    if (nRest > 0) {
        unsigned char last[kBlock] = {};
        std::memcpy(last, pData + nWhole, nRest);
        Transform<1>(m_nRoundKeys, false, last, pOut + nWhole);
    }
    nOutSize = nPadded;
    nProcessed = nSize;
    return 1;
}

int CryptoBlockCipherSeed::Decrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                                   unsigned char*& pOut, unsigned& nOutSize) const {
    if (pData == nullptr || nSize == 0 || nSize % kBlock != 0) {
        return 0;
    }
    nOutSize = 0;
    pOut = new unsigned char[nSize];
    TransformBlocks(m_nRoundKeys, true, pData, nSize, pOut);
    nOutSize = nSize;
    nProcessed = nSize;
    return 1;
}

CryptoBlockCipherSeed::~CryptoBlockCipherSeed() = default;

}  // namespace Quarn::Impl
