// MD5 behind the cipher and hash interface.

#include "crypto_md5.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "endian_bytes.h"

namespace Quarn::Impl {

namespace {

using Word = std::uint32_t;

// One step of a round: a = b + ((a + f(b, c, d) + x + t) <<< s). The message word and the
// constant are added first: they do not wait for b, c and d.
template <typename F>
inline void Step(F f, Word& a, Word b, Word c, Word d, Word x, Word t, int s) {
    a += x + t;
    a += f(b, c, d);
    a = b + std::rotl(a, s);
}

inline Word F1(Word x, Word y, Word z) {
    return z ^ (x & (y ^ z));
}
inline Word F3(Word x, Word y, Word z) {
    return x ^ y ^ z;
}
inline Word F4(Word x, Word y, Word z) {
    return y ^ (x | ~z);
}

// The second round's function (x AND z) OR (y AND NOT z): its two halves share no bits, so
// they are added one by one, the half without x before x is known.
inline void Step2(Word& a, Word b, Word c, Word d, Word x, Word t, int s) {
    a += x + t;
    a += c & ~d;
    a += b & d;
    a = b + std::rotl(a, s);
}

// Absorbs one 64-byte block into the chaining words.
void Compress(Word (&state)[4], const unsigned char* pBlock) {
    Word x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = Impl::LoadLittle32(pBlock + 4 * i);
    }
    Word a = state[0], b = state[1], c = state[2], d = state[3];

    Step(F1, a, b, c, d, x[0], 0xd76aa478, 7);
    Step(F1, d, a, b, c, x[1], 0xe8c7b756, 12);
    Step(F1, c, d, a, b, x[2], 0x242070db, 17);
    Step(F1, b, c, d, a, x[3], 0xc1bdceee, 22);
    Step(F1, a, b, c, d, x[4], 0xf57c0faf, 7);
    Step(F1, d, a, b, c, x[5], 0x4787c62a, 12);
    Step(F1, c, d, a, b, x[6], 0xa8304613, 17);
    Step(F1, b, c, d, a, x[7], 0xfd469501, 22);
    Step(F1, a, b, c, d, x[8], 0x698098d8, 7);
    Step(F1, d, a, b, c, x[9], 0x8b44f7af, 12);
    Step(F1, c, d, a, b, x[10], 0xffff5bb1, 17);
    Step(F1, b, c, d, a, x[11], 0x895cd7be, 22);
    Step(F1, a, b, c, d, x[12], 0x6b901122, 7);
    Step(F1, d, a, b, c, x[13], 0xfd987193, 12);
    Step(F1, c, d, a, b, x[14], 0xa679438e, 17);
    Step(F1, b, c, d, a, x[15], 0x49b40821, 22);

    Step2(a, b, c, d, x[1], 0xf61e2562, 5);
    Step2(d, a, b, c, x[6], 0xc040b340, 9);
    Step2(c, d, a, b, x[11], 0x265e5a51, 14);
    Step2(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    Step2(a, b, c, d, x[5], 0xd62f105d, 5);
    Step2(d, a, b, c, x[10], 0x02441453, 9);
    Step2(c, d, a, b, x[15], 0xd8a1e681, 14);
    Step2(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    Step2(a, b, c, d, x[9], 0x21e1cde6, 5);
    Step2(d, a, b, c, x[14], 0xc33707d6, 9);
    Step2(c, d, a, b, x[3], 0xf4d50d87, 14);
    Step2(b, c, d, a, x[8], 0x455a14ed, 20);
    Step2(a, b, c, d, x[13], 0xa9e3e905, 5);
    Step2(d, a, b, c, x[2], 0xfcefa3f8, 9);
    Step2(c, d, a, b, x[7], 0x676f02d9, 14);
    Step2(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    Step(F3, a, b, c, d, x[5], 0xfffa3942, 4);
    Step(F3, d, a, b, c, x[8], 0x8771f681, 11);
    Step(F3, c, d, a, b, x[11], 0x6d9d6122, 16);
    Step(F3, b, c, d, a, x[14], 0xfde5380c, 23);
    Step(F3, a, b, c, d, x[1], 0xa4beea44, 4);
    Step(F3, d, a, b, c, x[4], 0x4bdecfa9, 11);
    Step(F3, c, d, a, b, x[7], 0xf6bb4b60, 16);
    Step(F3, b, c, d, a, x[10], 0xbebfbc70, 23);
    Step(F3, a, b, c, d, x[13], 0x289b7ec6, 4);
    Step(F3, d, a, b, c, x[0], 0xeaa127fa, 11);
    Step(F3, c, d, a, b, x[3], 0xd4ef3085, 16);
    Step(F3, b, c, d, a, x[6], 0x04881d05, 23);
    Step(F3, a, b, c, d, x[9], 0xd9d4d039, 4);
    Step(F3, d, a, b, c, x[12], 0xe6db99e5, 11);
    Step(F3, c, d, a, b, x[15], 0x1fa27cf8, 16);
    Step(F3, b, c, d, a, x[2], 0xc4ac5665, 23);

    Step(F4, a, b, c, d, x[0], 0xf4292244, 6);
    Step(F4, d, a, b, c, x[7], 0x432aff97, 10);
    Step(F4, c, d, a, b, x[14], 0xab9423a7, 15);
    Step(F4, b, c, d, a, x[5], 0xfc93a039, 21);
    Step(F4, a, b, c, d, x[12], 0x655b59c3, 6);
    Step(F4, d, a, b, c, x[3], 0x8f0ccc92, 10);
    Step(F4, c, d, a, b, x[10], 0xffeff47d, 15);
    Step(F4, b, c, d, a, x[1], 0x85845dd1, 21);
    Step(F4, a, b, c, d, x[8], 0x6fa87e4f, 6);
    Step(F4, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    Step(F4, c, d, a, b, x[6], 0xa3014314, 15);
    Step(F4, b, c, d, a, x[13], 0x4e0811a1, 21);
    Step(F4, a, b, c, d, x[4], 0xf7537e82, 6);
    Step(F4, d, a, b, c, x[11], 0xbd3af235, 10);
    Step(F4, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    Step(F4, b, c, d, a, x[9], 0xeb86d391, 21);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

// The digest of a whole message: the blocks of the message, then the padding (0x80, zeros)
// and the bit count, least significant byte first, in one or two final blocks.
void Md5Digest(const unsigned char* pData, std::size_t nSize, unsigned char (&digest)[16]) {
    Word state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const std::size_t nWhole = nSize / 64 * 64;
    for (std::size_t i = 0; i < nWhole; i += 64) {
        Compress(state, pData + i);
    }

    unsigned char tail[128] = {};
    const auto nRest = static_cast<unsigned>(nSize - nWhole);
    if (nRest > 0) {
        std::memcpy(tail, pData + nWhole, nRest);
    }
    tail[nRest] = 0x80;
    const unsigned nTail = nRest < 56 ? 64 : 128;
    const std::uint64_t nBits = std::uint64_t{nSize} * 8;
    for (int i = 0; i < 8; ++i) {
        tail[nTail - 8 + i] = static_cast<unsigned char>(nBits >> (8 * i));
    }
    for (unsigned i = 0; i < nTail; i += 64) {
        Compress(state, tail + i);
    }

    for (int i = 0; i < 4; ++i) {
        Impl::StoreLittle32(digest + 4 * i, state[i]);
    }
}

int CryptoHashMd5::Create() {
    return 1;
}

void CryptoHashMd5::Destroy() {}

unsigned CryptoHashMd5::GetBlockSize() const {
    return 0;
}

unsigned CryptoHashMd5::GetKeySize() const {
    return 0;
}

int CryptoHashMd5::SetKey(const unsigned char* /*pKey*/) {
    return 1;
}

int CryptoHashMd5::Encrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                           unsigned char*& pOut, unsigned& nOutSize) const {
    unsigned char digest[16];
    Md5Digest(pData, nSize, digest);
    nProcessed = nSize;
    pOut = new unsigned char[16];
    std::memcpy(pOut, digest, 16);
    nOutSize = 16;
    return 1;
}

int CryptoHashMd5::Decrypt(const unsigned char* /*pData*/, unsigned /*nSize*/,
                           unsigned& /*nProcessed*/, unsigned char*& /*pOut*/,
                           unsigned& /*nOutSize*/) const {
    return 0;
}

CryptoHashMd5::~CryptoHashMd5() = default;

}  // namespace Quarn::Impl
