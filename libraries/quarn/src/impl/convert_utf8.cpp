// The UTF-8 codec behind utf8_to_wcs and wcs_to_utf8, vectorised over blocks of 16 elements.

#include <bit>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quarn/convert.h"

namespace Quarn {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kUnknownError[] = "Unknown Error";

// Both directions work on blocks of 16 elements with the compiler's portable vector types (SSE2 on
// x86-64), with fast paths for ASCII and for runs of three-byte characters (CJK text).
//
// Decoding measures with `ScanUtf8`, which checks 16 bytes at a time that the input is well
// formed and counts its characters; well-formed input is then decoded without further checks.
// Ill-formed input is measured and decoded by the checking decoder (`DecodeSequence`). Decoded
// text goes through a small buffer in the first-level cache into the result.
//
// Encoding measures with vector length sums and then encodes into the result.

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Halves8 = std::uint16_t __attribute__((vector_size(16)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));

constexpr std::size_t kBlock = 16;

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

/// True when the `kBytes` bytes at `p` (a multiple of 8) are all below 0x80.
template <std::size_t kBytes = kBlock>
inline bool IsAscii(const unsigned char* p) {
    std::uint64_t any = 0;
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kBytes; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + k, 8);
        any |= word;
    }
    return (any & kHighBits) == 0;
}

/// Index of the first byte at 0x80 or above in the 8 bytes of `word` (read from memory), given
/// that there is one.
inline std::size_t FirstHighByte(std::uint64_t word) {
    const std::uint64_t high = word & kHighBits;
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(high)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(high)) / 8;
    }
}

/// Number of bytes below 0x80 at the start of the 16 bytes at `p` (16 when all are).
inline std::size_t AsciiPrefix(const unsigned char* p) {
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    if (a & kHighBits)
        return FirstHighByte(a);
    if (b & kHighBits)
        return 8 + FirstHighByte(b);
    return kBlock;
}

/// Widens the 16 ASCII bytes at `p` to 16 wide characters at `out`.
inline void WidenBlock(const unsigned char* p, wchar_t* out) {
    Bytes16 bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const Bytes16 zeroBytes = {};
    const Halves8 zeroHalves = {};
    // Interleaving with zeros widens bytes to halves, and halves to words.
    const auto low = reinterpret_cast<Halves8>(__builtin_shufflevector(
        bytes, zeroBytes, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    const auto high = reinterpret_cast<Halves8>(__builtin_shufflevector(
        bytes, zeroBytes, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
    const Halves8 w0 = __builtin_shufflevector(low, zeroHalves, 0, 8, 1, 9, 2, 10, 3, 11);
    const Halves8 w1 = __builtin_shufflevector(low, zeroHalves, 4, 12, 5, 13, 6, 14, 7, 15);
    const Halves8 w2 = __builtin_shufflevector(high, zeroHalves, 0, 8, 1, 9, 2, 10, 3, 11);
    const Halves8 w3 = __builtin_shufflevector(high, zeroHalves, 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy(out, &w0, sizeof w0);
    std::memcpy(out + 4, &w1, sizeof w1);
    std::memcpy(out + 8, &w2, sizeof w2);
    std::memcpy(out + 12, &w3, sizeof w3);
}

/// Loads 16 wide characters as four vectors.
inline void LoadBlock(const wchar_t* p, Words4 (&w)[4]) {
    std::memcpy(w, p, sizeof w);
}

/// True when the 16 wide characters in `w` are all below U+0080.
inline bool IsAsciiBlock(const Words4 (&w)[4]) {
    const Words4 high = (w[0] | w[1] | w[2] | w[3]) >> 7;
    std::uint64_t h[2];
    std::memcpy(h, &high, sizeof h);
    return (h[0] | h[1]) == 0;
}

/// Narrows the 16 wide characters in `w`, each below U+0080 or all bits set, to 16 bytes at
/// `out`.
inline void NarrowBlock(const Words4 (&w)[4], unsigned char* out) {
#if defined(__SSE2__)
    // Signed saturation keeps 0..0x7F and all bits set as they are.
    const __m128i low =
        _mm_packs_epi32(reinterpret_cast<__m128i>(w[0]), reinterpret_cast<__m128i>(w[1]));
    const __m128i high =
        _mm_packs_epi32(reinterpret_cast<__m128i>(w[2]), reinterpret_cast<__m128i>(w[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi16(low, high));
#else
    // Keeping the even elements narrows words to halves, and halves to bytes.
    const auto halves = [](const Words4& a, const Words4& b) {
        return __builtin_shufflevector(reinterpret_cast<Halves8>(a), reinterpret_cast<Halves8>(b),
                                       0, 2, 4, 6, 8, 10, 12, 14);
    };
    const Bytes16 bytes =
        __builtin_shufflevector(reinterpret_cast<Bytes16>(halves(w[0], w[1])),
                                reinterpret_cast<Bytes16>(halves(w[2], w[3])), 0, 2, 4, 6, 8, 10,
                                12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    std::memcpy(out, &bytes, sizeof bytes);
#endif
}

/// True when the 4 wide characters in `w` all need three bytes in UTF-8 as themselves
/// (U+0800..U+FFFF without the surrogates).
inline bool IsThreeByteBlock(const Words4& w) {
    const auto ok = ((w - 0x800) < 0xF800) & ((w - 0xD800) >= 0x800);
    std::uint64_t h[2];
    std::memcpy(h, &ok, sizeof h);
    return (h[0] & h[1]) == ~std::uint64_t{0};
}

/// Writes the 4 three-byte characters in `w` as 12 bytes at `out`, and one byte more that the
/// next character overwrites.
inline void EncodeThreeByteBlock(const Words4& w, unsigned char* out) {
    const Words4 b0 = (w >> 12) | 0xE0, b1 = ((w >> 6) & 0x3F) | 0x80, b2 = (w & 0x3F) | 0x80;
    Words4 sequences;
    if constexpr (std::endian::native == std::endian::little) {
        sequences = b0 | (b1 << 8) | (b2 << 16);
    } else {
        sequences = (b0 << 24) | (b1 << 16) | (b2 << 8);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint32_t bytes = sequences[k];
        std::memcpy(out + 3 * k, &bytes, sizeof bytes);
    }
}

/// A decoded sequence: its code point (U+FFFD for an ill-formed stretch) and its length in bytes.
struct Decoded {
    char32_t cp;
    std::size_t nLength;
};

/// Decodes one multibyte sequence whose lead byte `s[0]` is 0x80 or above, with `n` bytes
/// available: a whole well-formed sequence, or the maximal ill-formed subpart (at least 1 byte)
/// as U+FFFD. Kept out of line so that the fast paths of the caller keep their registers.
__attribute__((noinline)) Decoded DecodeSequence(const unsigned char* s, std::size_t n) {
    const unsigned lead = s[0];
    std::size_t len;
    char32_t cp;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead < 0xC2) {
        return {kReplacement, 1};  // stray continuation byte or overlong two-byte lead
    } else if (lead < 0xE0) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        len = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;  // overlong
        if (lead == 0xED)
            hi = 0x9F;  // surrogates
    } else if (lead < 0xF5) {
        len = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;  // overlong
        if (lead == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        return {kReplacement, 1};
    }
    std::size_t k = 1;
    for (; k < len && k < n; ++k) {
        const unsigned c = s[k];
        if (c < lo || c > hi)
            break;
        cp = (cp << 6) | (c & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {k == len ? cp : kReplacement, k};
}

/// Decodes the sequence at `s`, whose lead byte is 0xC2 or above, of input known to be well
/// formed (so the sequence is whole).
inline Decoded DecodeWellFormed(const unsigned char* s) {
    const char32_t b0 = s[0], b1 = s[1] & 0x3Fu;
    if (b0 < 0xE0)
        return {((b0 & 0x1F) << 6) | b1, 2};
    const char32_t b2 = s[2] & 0x3Fu;
    if (b0 < 0xF0)
        return {((b0 & 0x0F) << 12) | (b1 << 6) | b2, 3};
    return {((b0 & 0x07) << 18) | (b1 << 12) | (b2 << 6) | (s[3] & 0x3Fu), 4};
}

/// Decodes UTF-8 from `s[nPosition]` on (`n` bytes in all, no NUL among them) into at most
/// `nRoom` wide characters at `out`, advances `nPosition` past what it decoded, and returns the
/// number of wide characters. It stops at the end of the input, or when fewer than 16 characters
/// of room are left. The measuring instance (`kStore` false) counts only. With `kWellFormed` the
/// input must be known to be well-formed UTF-8 (`ScanUtf8`), and is decoded without checks.
template <bool kStore, bool kWellFormed>
__attribute__((noinline)) std::size_t DecodeUtf8(const unsigned char* s, std::size_t n,
                                                 std::size_t& nPosition, wchar_t* out,
                                                 std::size_t nRoom) {
    std::size_t i = nPosition, count = 0;  // locals: `out` may alias `nPosition`
    while (i < n && nRoom - count >= kBlock) {
        char32_t cp = s[i];
        if (cp < 0x80) {
            if (n - i >= kBlock) {
                // Widen the whole block, keep its ASCII prefix: the rest is written again.
                const std::size_t k = AsciiPrefix(s + i);
                if constexpr (kStore)
                    WidenBlock(s + i, out + count);
                i += k;
                count += k;
                while (k == kBlock && n - i >= kBlock && nRoom - count >= kBlock &&
                       IsAscii(s + i)) {
                    if constexpr (kStore)
                        WidenBlock(s + i, out + count);
                    i += kBlock;
                    count += kBlock;
                }
                continue;
            }
            ++i;
        } else if (kWellFormed && (cp & 0xF0) == 0xE0) {
            // A run of three-byte sequences, the bulk of CJK text.
            do {
                cp = ((cp & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
                if constexpr (kStore)
                    out[count] = static_cast<wchar_t>(cp);
                ++count;
                i += 3;
            } while (i < n && count < nRoom && ((cp = s[i]) & 0xF0) == 0xE0);
            continue;
        } else {
            const Decoded d = kWellFormed ? DecodeWellFormed(s + i) : DecodeSequence(s + i, n - i);
            cp = d.cp;
            i += d.nLength;
        }
        if constexpr (kStore)
            out[count] = static_cast<wchar_t>(cp);
        ++count;
    }
    nPosition = i;
    return count;
}

/// Decodes all `n` bytes into at most `nRoom` wide characters at `out`, and returns the number
/// of wide characters, or more than `nRoom` when they do not fit.
template <bool kWellFormed>
std::size_t DecodeUtf8Into(const unsigned char* s, std::size_t n, wchar_t* out, std::size_t nRoom) {
    std::size_t i = 0;
    std::size_t count = DecodeUtf8<true, kWellFormed>(s, n, i, out, nRoom);
    // The last characters go through a buffer: the block paths write 16 at a time.
    while (i < n) {
        wchar_t chunk[kBlock];
        const std::size_t k = DecodeUtf8<true, kWellFormed>(s, n, i, chunk, kBlock);
        if (k > nRoom - count)
            return nRoom + 1;
        std::memcpy(out + count, chunk, k * sizeof(wchar_t));
        count += k;
    }
    return count;
}

/// Checks 16 bytes at a time whether UTF-8 is well formed, and counts continuation bytes. Each
/// byte must be a continuation byte exactly when a lead byte 1, 2 or 3 places before announces
/// one; C0, C1 and F5..FF never occur; the second byte after E0, ED, F0 and F4 has its narrower
/// range.
class Utf8Checker {
public:
    /// Checks the 16 bytes at `p`, whose 3 bytes before must be readable.
    void Check(const unsigned char* p) {
        Bytes16 cur, p1, p2, p3;
        std::memcpy(&cur, p, sizeof cur);
        std::memcpy(&p1, p - 1, sizeof p1);
        std::memcpy(&p2, p - 2, sizeof p2);
        std::memcpy(&p3, p - 3, sizeof p3);
        const auto isCont = (cur & 0xC0) == 0x80;
        const auto announced = (p1 >= 0xC0) | (p2 >= 0xE0) | (p3 >= 0xF0);
        const auto badByte = ((cur & 0xFE) == 0xC0) | (cur >= 0xF5);
        const auto badSecond = ((p1 == 0xE0) & (cur < 0xA0)) | ((p1 == 0xED) & (cur >= 0xA0)) |
                               ((p1 == 0xF0) & (cur < 0x90)) | ((p1 == 0xF4) & (cur >= 0x90));
        m_errors |= reinterpret_cast<Bytes16>((isCont ^ announced) | badByte | badSecond);
        m_conts -= reinterpret_cast<Bytes16>(isCont);  // -1 where true
        if (++m_nBlocks == 255)
            Flush();  // before the byte counters overflow
    }
    /// Continuation bytes seen so far.
    std::size_t Continuations() {
        Flush();
        return m_nConts;
    }
    /// True when no check found a fault.
    bool IsWellFormed() const {
        std::uint64_t e[2];
        std::memcpy(e, &m_errors, sizeof e);
        return (e[0] | e[1]) == 0;
    }

private:
    void Flush() {
        for (std::size_t k = 0; k < kBlock; ++k)
            m_nConts += m_conts[k];
        m_conts = Bytes16{};
        m_nBlocks = 0;
    }

    Bytes16 m_errors = {};
    Bytes16 m_conts = {};
    std::size_t m_nConts = 0;
    std::size_t m_nBlocks = 0;
};

/// The result of `ScanUtf8`.
struct Scan {
    std::size_t nLength;  // bytes before the first NUL (all of them when there is none)
    std::size_t nCount;   // characters, if well formed
    bool bWellFormed;
};

/// True when none of the `kBytes` bytes at `p` (a multiple of 16) is NUL or 0x80 and above.
template <std::size_t kBytes>
inline bool IsAsciiWithoutNul(const unsigned char* p) {
    Bytes16 any = {}, nul = {};
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kBytes; k += kBlock) {
        Bytes16 bytes;
        std::memcpy(&bytes, p + k, sizeof bytes);
        any |= bytes;
        nul |= reinterpret_cast<Bytes16>(bytes == 0);
    }
    std::uint64_t h[2];
    const Bytes16 bad = (any | nul) & 0x80;
    std::memcpy(h, &bad, sizeof h);
    return (h[0] | h[1]) == 0;
}

/// True when one of the 16 bytes at `p` is NUL.
inline bool HasNul(const unsigned char* p) {
    Bytes16 bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const auto nul = bytes == 0;
    std::uint64_t h[2];
    std::memcpy(h, &nul, sizeof h);
    return (h[0] | h[1]) != 0;
}

/// Finds the first NUL among `nSize` bytes, checks whether the bytes before it are well-formed
/// UTF-8, and counts their characters (every byte that is not a continuation byte starts one).
Scan ScanUtf8(const unsigned char* s, std::size_t nSize) {
    Utf8Checker checker;
    std::size_t i = 0;
    bool bPrevAscii = true;
    for (; nSize - i >= kBlock; i += kBlock) {
        if (bPrevAscii) {
            while (nSize - i >= 4 * kBlock && IsAsciiWithoutNul<4 * kBlock>(s + i))
                i += 4 * kBlock;
            if (nSize - i < kBlock)
                break;
        }
        if (IsAsciiWithoutNul<kBlock>(s + i)) {
            // An ASCII block has nothing to check, unless a sequence before it goes on into it.
            if (!bPrevAscii && (s[i - 1] >= 0xC0 || s[i - 2] >= 0xE0 || s[i - 3] >= 0xF0))
                checker.Check(s + i);
            bPrevAscii = true;
            continue;
        }
        if (HasNul(s + i))
            break;
        if (i == 0) {
            unsigned char head[3 + kBlock] = {};
            std::memcpy(head + 3, s, kBlock);
            checker.Check(head + 3);
        } else {
            checker.Check(s + i);
        }
        bPrevAscii = false;
    }
    // The rest, up to the NUL (within 16 bytes of `i`), padded with NULs, then a block of NULs:
    // a sequence cut off by the end shows as a missing continuation byte.
    const void* nul = std::memchr(s + i, 0, nSize - i);
    const std::size_t n =
        nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - s) : nSize;
    unsigned char tail[3 + 2 * kBlock] = {};
    const std::size_t nBefore = i < 3 ? i : 3;
    std::memcpy(tail + 3 - nBefore, s + i - nBefore, nBefore + (n - i));
    checker.Check(tail + 3);
    checker.Check(tail + 3 + kBlock);
    return {n, n - checker.Continuations(), checker.IsWellFormed()};
}

/// The code point that a wide element stands for: itself if it is a Unicode scalar value,
/// else U+FFFD.
inline char32_t ScalarValue(wchar_t w) {
    const auto c = static_cast<std::uint32_t>(w);
    return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? kReplacement : c;
}

/// UTF-8 bytes that 16 wide elements need (U+FFFD, the stand-in for a non-character, needs 3).
inline std::size_t Utf8Length(const Words4 (&w)[4]) {
    Words4 extra = {};
    for (const Words4& v : w) {
        // Each comparison gives all bits set (-1) in the lanes where it holds.
        extra -= reinterpret_cast<Words4>((v >= 0x80) + (v >= 0x800) +
                                          ((v >= 0x10000) & (v <= 0x10FFFF)));
    }
    return kBlock + extra[0] + extra[1] + extra[2] + extra[3];
}

/// True when one of the 16 wide characters in `w` is NUL.
inline bool HasNul(const Words4 (&w)[4]) {
    const auto nul = (w[0] == 0) | (w[1] == 0) | (w[2] == 0) | (w[3] == 0);
    std::uint64_t h[2];
    std::memcpy(h, &nul, sizeof h);
    return (h[0] | h[1]) != 0;
}

/// True when none of the 64 wide characters at `p` is NUL or above U+007F.
inline bool IsAsciiWithoutNul(const wchar_t* p) {
    Words4 bad = {};
#pragma GCC unroll 16
    for (std::size_t k = 0; k < 4 * kBlock; k += 4) {
        Words4 w;
        std::memcpy(&w, p + k, sizeof w);
        bad |= w | (w - 1);  // NUL turns into all bits set
    }
    bad >>= 7;
    std::uint64_t h[2];
    std::memcpy(h, &bad, sizeof h);
    return (h[0] | h[1]) == 0;
}

/// The result of `MeasureUtf8`.
struct Measure {
    std::size_t nLength;  // wide characters before the first NUL (all of them when there is none)
    std::size_t nBytes;   // UTF-8 bytes that they need
};

/// Measuring pass of the encoder: finds the first NUL among `nSize` wide characters, and the
/// UTF-8 bytes that the characters before it need.
Measure MeasureUtf8(const wchar_t* s, std::size_t nSize) {
    std::size_t total = 0, i = 0;
    Words4 w[4];
    bool bPrevAscii = true;
    for (; nSize - i >= kBlock; i += kBlock) {
        if (bPrevAscii) {
            while (nSize - i >= 4 * kBlock && IsAsciiWithoutNul(s + i)) {
                total += 4 * kBlock;
                i += 4 * kBlock;
            }
            if (nSize - i < kBlock)
                break;
        }
        LoadBlock(s + i, w);
        if (HasNul(w))
            break;
        bPrevAscii = IsAsciiBlock(w);
        total += bPrevAscii ? kBlock : Utf8Length(w);
    }
    // The rest, up to the NUL (within 16 characters of `i`), padded with NULs of one byte each.
    const wchar_t* nul = std::wmemchr(s + i, L'\0', nSize - i);
    const std::size_t n = nul ? static_cast<std::size_t>(nul - s) : nSize;
    if (i < n) {
        wchar_t tail[kBlock] = {};
        std::memcpy(tail, s + i, (n - i) * sizeof(wchar_t));
        LoadBlock(tail, w);
        total += Utf8Length(w) - (kBlock - (n - i));
    }
    return {n, total};
}

/// Converting pass of the encoder: writes the UTF-8 form of `n` wide characters to `out` and
/// returns the number of bytes written.
std::size_t EncodeUtf8(const wchar_t* s, std::size_t n, unsigned char* out) {
    unsigned char* const start = out;
    std::size_t i = 0;
    while (i < n) {
        if (static_cast<std::uint32_t>(s[i]) < 0x80 && n - i >= kBlock) {
            // Narrow the whole block, keep its ASCII prefix: the rest is written again (each of
            // the block's remaining characters needs at least one byte).
            Words4 w[4];
            LoadBlock(s + i, w);
            NarrowBlock(w, out);
            std::size_t k = kBlock;
            if (!IsAsciiBlock(w)) {
                const Words4 high[4] = {
                    reinterpret_cast<Words4>(w[0] > 0x7F), reinterpret_cast<Words4>(w[1] > 0x7F),
                    reinterpret_cast<Words4>(w[2] > 0x7F), reinterpret_cast<Words4>(w[3] > 0x7F)};
                unsigned char flags[kBlock];
                NarrowBlock(high, flags);
                k = AsciiPrefix(flags);
            }
            out += k;
            i += k;
            continue;
        }
        char32_t cp = ScalarValue(s[i++]);
        if (cp < 0x80) {
            *out++ = static_cast<unsigned char>(cp);
        } else if (cp < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // A run of characters of three bytes each, the bulk of CJK text.
            for (;;) {
                *out++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
                *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                // Four at a time while a character follows them to overwrite the extra byte.
                while (n - i > 4) {
                    Words4 w;
                    std::memcpy(&w, s + i, sizeof w);
                    if (!IsThreeByteBlock(w))
                        break;
                    EncodeThreeByteBlock(w, out);
                    out += 12;
                    i += 4;
                }
                if (i == n)
                    break;
                cp = static_cast<std::uint32_t>(s[i]);
                if (cp < 0x800 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    break;
                ++i;
            }
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    return static_cast<std::size_t>(out - start);
}

/// Makes `result` `nSize` elements long and has `write(p)` fill them in at `p`. Returns what
/// `write` returns: the number of elements it wrote, which the caller checks against `nSize`.
template <typename String, typename Write>
std::size_t WriteInto(String& result, std::size_t nSize, Write write) {
    result.resize(nSize);
    return write(result.data());
}

}  // namespace

std::wstring utf8_to_wcs(const std::string& str) {
    const auto* s = reinterpret_cast<const unsigned char*>(str.data());
    // Measure (the terminating NUL is part of the count), then convert into exactly that much.
    const Scan scan = ScanUtf8(s, str.size());
    const std::size_t n = scan.nLength;
    std::size_t i = 0;
    const std::size_t m =
        (scan.bWellFormed ? scan.nCount : DecodeUtf8<false, false>(s, n, i, nullptr, SIZE_MAX)) + 1;
    std::wstring result;
    const std::size_t count = WriteInto(result, m - 1, [&](wchar_t* out) {
        return scan.bWellFormed ? DecodeUtf8Into<true>(s, n, out, m - 1)
                                : DecodeUtf8Into<false>(s, n, out, m - 1);
    });
    if (count + 1 != m)
        throw Exception(kUnknownError);
    return result;
}

std::string wcs_to_utf8(const std::wstring& str) {
    const wchar_t* s = str.data();
    const Measure measure = MeasureUtf8(s, str.size());
    const std::size_t n = measure.nLength, m = measure.nBytes + 1;
    std::string result;
    const std::size_t count = WriteInto(result, m - 1, [&](char* out) {
        return EncodeUtf8(s, n, reinterpret_cast<unsigned char*>(out));
    });
    if (count + 1 != m)
        throw Exception(kUnknownError);
    return result;
}

}  // namespace Quarn
