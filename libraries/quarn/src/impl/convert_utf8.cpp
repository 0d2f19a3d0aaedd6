// The UTF-8 codec behind Utf8ToWide and WideToUtf8, vectorised over blocks of 16 elements.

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
// Decoding measures its result first and reserves exactly that much: it counts the bytes that are
// not continuation bytes (the characters of well-formed text) and decodes with checks; text that
// turns out to be ill formed is measured by a decoding pass and converted again. Encoding takes
// one pass and reserves from the rate of its first chunk. The converting passes write through a
// small buffer in the first-level cache that is appended to the result, so the result is written
// once (no zero fill) and the block paths may write past what they keep.

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using SignedBytes16 = std::int8_t __attribute__((vector_size(16)));
using Halves8 = std::uint16_t __attribute__((vector_size(16)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));

constexpr std::size_t kBlock = 16;

#if !defined(__SSE2__)
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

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
#endif

/// Number of bytes below 0x80 at the start of the 16 bytes at `p` (16 when all are).
inline std::size_t AsciiPrefix(const unsigned char* p) {
#if defined(__SSE2__)
    const auto high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    return static_cast<std::size_t>(std::countr_zero(high | 1u << kBlock));
#else
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    if (a & kHighBits) {
        return FirstHighByte(a);
    }
    if (b & kHighBits) {
        return 8 + FirstHighByte(b);
    }
    return kBlock;
#endif
}

/// True when an element of the comparison result `mask` is set.
template <typename Mask>
inline bool AnySet(const Mask& mask) {
#if defined(__SSE2__)
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(mask)) != 0;
#else
    std::uint64_t h[2];
    std::memcpy(h, &mask, sizeof h);
    return (h[0] | h[1]) != 0;
#endif
}

/// True when every element of the comparison result `mask` is set.
template <typename Mask>
inline bool AllSet(const Mask& mask) {
#if defined(__SSE2__)
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(mask)) == 0xFFFF;
#else
    std::uint64_t h[2];
    std::memcpy(h, &mask, sizeof h);
    return (h[0] & h[1]) == ~std::uint64_t{0};
#endif
}

/// All bits set (-1) in the elements of `v` that are continuation bytes (the signed bytes below
/// -64), zero in the others.
inline Bytes16 Continuations(const Bytes16& v) {
    return reinterpret_cast<Bytes16>(reinterpret_cast<SignedBytes16>(v) < -64);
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

/// True when the 16 wide characters in `w`, narrowed by `NarrowBlock` to the 16 bytes at
/// `narrowed`, are all in U+0001..U+007F (ASCII without NUL).
inline bool IsAsciiBlock(const Words4 (&w)[4], const unsigned char* narrowed) {
    const Words4 high = (w[0] | w[1] | w[2] | w[3]) >> 7;
    std::uint64_t h[2];
    std::memcpy(h, &high, sizeof h);
    // Only NUL narrows to a zero byte.
    Bytes16 bytes;
    std::memcpy(&bytes, narrowed, sizeof bytes);
    return (h[0] | h[1]) == 0 && !AnySet(bytes == 0);
}

/// True when the 4 wide characters in `w` are all in U+0001..U+FFFF without the surrogates: each
/// is itself in UTF-8, in one to three bytes.
inline bool IsBmpBlock(const Words4& w) {
    // Bits 11 and up, as signed numbers well away from the sign bit: 0..31, but not 27 (0xD800).
    const auto high = reinterpret_cast<Ints4>(w >> 11);
    return AllSet((high < 32) & (high != 0x1B) & (w != 0));
}

/// Writes the 4 characters in `w`, as `IsBmpBlock` accepts them, at `out` (up to 12 bytes, and up
/// to 4 more that are to be written again) and returns the number of bytes kept.
inline std::size_t EncodeBmpBlock(const Words4& w, unsigned char* out) {
    // All bits set in the lanes of characters of at least two, and of three bytes.
    const auto two = reinterpret_cast<Words4>(reinterpret_cast<Ints4>(w) > 0x7F);
    const auto three = reinterpret_cast<Words4>(reinterpret_cast<Ints4>(w) > 0x7FF);
    // Each lane's sequence, its first byte in the low byte.
    const Words4 b2 = 0x80C0 | (w >> 6) | ((w & 0x3F) << 8);
    const Words4 b3 = 0x8080E0 | (w >> 12) | ((w << 2) & 0x3F00) | ((w & 0x3F) << 16);
    const Words4 sequences = (w & ~two) | (b2 & two & ~three) | (b3 & three);
    const Words4 lengths = 1 - two - three;
    std::size_t count = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint32_t bytes = sequences[k];
        if constexpr (std::endian::native == std::endian::big) {
            bytes = __builtin_bswap32(bytes);
        }
        std::memcpy(out + count, &bytes, sizeof bytes);
        count += lengths[k];
    }
    return count;
}

/// Three bytes at `p` (four readable) as one number, `p[0]` in the low byte, above them whatever
/// the fourth byte holds.
inline std::uint32_t LoadThreeBytes(const unsigned char* p) {
    std::uint32_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) {
        bytes = __builtin_bswap32(bytes);
    }
    return bytes;
}

/// Decodes three-byte sequences held as `LoadThreeBytes` gives them (in a number, or in each
/// element of a vector) into `cp`, and returns whether each is well formed (nonzero, or all bits
/// set): a lead byte and two continuation bytes, no overlong form (below U+0800), no surrogate.
template <typename T>
inline auto DecodeThreeBytes(const T& w, T& cp) {
    cp = ((w & 0x0F) << 12) | ((w >> 2) & 0xFC0) | ((w >> 16) & 0x3F);
    return ((w & 0xC0C0F0) == 0x8080E0) & (cp >= 0x800) & ((cp >> 11) != 0x1B);
}

/// Decodes a two-byte sequence held as `LoadThreeBytes` gives it into `cp`, and returns whether
/// it is well formed: a lead byte and a continuation byte, no overlong form (below U+0080).
inline bool DecodeTwoBytes(std::uint32_t w, std::uint32_t& cp) {
    cp = ((w & 0x1F) << 6) | ((w >> 8) & 0x3F);
    return (w & 0xC0E0) == 0x80C0 && cp >= 0x80;
}

/// Decodes the 12 bytes at `p` (13 readable) into 4 wide characters at `out` and returns true
/// when they are 4 well-formed three-byte sequences; else returns false, and what it wrote is to
/// be written again.
inline bool DecodeThreeByteBlock(const unsigned char* p, wchar_t* out) {
    // Signed elements compare without a bias on SSE2; the values stay far from the sign bit.
    const auto load = [p](std::size_t k) {
        return static_cast<std::int32_t>(LoadThreeBytes(p + k));
    };
    const Ints4 w = {load(0), load(3), load(6), load(9)};
    Ints4 cp;
    const auto ok = DecodeThreeBytes(w, cp);
    std::memcpy(out, &cp, sizeof cp);
    return AllSet(ok);
}

/// A decoded sequence: its code point (U+FFFD for an ill-formed stretch), its length in bytes, and
/// whether it was well formed.
struct Decoded {
    char32_t cp;
    std::size_t nLength;
    bool bWellFormed;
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
        return {kReplacement, 1, false};  // stray continuation byte or overlong two-byte lead
    } else if (lead < 0xE0) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        len = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) {
            lo = 0xA0;  // overlong
        }
        if (lead == 0xED) {
            hi = 0x9F;  // surrogates
        }
    } else if (lead < 0xF5) {
        len = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) {
            lo = 0x90;  // overlong
        }
        if (lead == 0xF4) {
            hi = 0x8F;  // above U+10FFFF
        }
    } else {
        return {kReplacement, 1, false};
    }
    std::size_t k = 1;
    for (; k < len && k < n; ++k) {
        const unsigned c = s[k];
        if (c < lo || c > hi) {
            break;
        }
        cp = (cp << 6) | (c & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {k == len ? cp : kReplacement, k, k == len};
}

/// True when the 32 bytes at `p` are all below 0x80.
inline bool IsAsciiPair(const unsigned char* p) {
    Bytes16 a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + kBlock, sizeof b);
    return !AnySet(reinterpret_cast<SignedBytes16>(a | b) < 0);
}

/// Decodes UTF-8 from `s[nPosition]` on (`n` bytes in all, no NUL among them) to wide characters
/// at `out`, up to the sequence that covers byte `nEnd - 1`, advances `nPosition` past what it
/// decoded, and returns the number of characters. Each character takes at least one byte, and the
/// block paths write up to 16 characters ahead, so `out` needs room for `nEnd - nPosition + 16`.
/// Sets `bIllFormed` when it meets an ill-formed stretch.
std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t& nPosition,
                       std::size_t nEnd, wchar_t* out, bool& bIllFormed) {
    // Up to `nBlockEnd` a whole block can be read.
    const std::size_t nBlockEnd = std::min(nEnd, n >= kBlock ? n - kBlock + 1 : 0);
    std::size_t i = nPosition, count = 0;
    while (i < nEnd) {
        const unsigned lead = s[i];
        if (i >= nBlockEnd) {
            // The last bytes, one sequence at a time.
            if (lead < 0x80) {
                out[count++] = static_cast<wchar_t>(lead);
                ++i;
                continue;
            }
        } else if (lead < 0x80) {
            // Widen whole blocks, two at a time while they are ASCII, and keep the ASCII prefix of
            // the last: the rest is written again.
            while (i + kBlock < nBlockEnd && IsAsciiPair(s + i)) {
                WidenBlock(s + i, out + count);
                WidenBlock(s + i + kBlock, out + count + kBlock);
                i += 2 * kBlock;
                count += 2 * kBlock;
            }
            while (i < nBlockEnd) {
                const std::size_t k = AsciiPrefix(s + i);
                WidenBlock(s + i, out + count);
                i += k;
                count += k;
                if (k != kBlock) {
                    break;
                }
            }
            continue;
        } else {
            const std::uint32_t w = LoadThreeBytes(s + i);
            std::uint32_t cp;
            if (DecodeThreeBytes(w, cp)) {
                if ((s[i + 9] & 0xF0) == 0xE0 && DecodeThreeByteBlock(s + i, out + count)) {
                    // A run of three-byte sequences, the bulk of CJK text.
                    do {
                        i += 12;
                        count += 4;
                    } while (i < nBlockEnd && DecodeThreeByteBlock(s + i, out + count));
                    continue;
                }
                out[count++] = static_cast<wchar_t>(cp);
                i += 3;
                continue;
            }
            if (DecodeTwoBytes(w, cp)) {
                out[count++] = static_cast<wchar_t>(cp);
                i += 2;
                continue;
            }
        }
        const Decoded d = DecodeSequence(s + i, n - i);
        if (!d.bWellFormed) {
            bIllFormed = true;
        }
        out[count++] = static_cast<wchar_t>(d.cp);
        i += d.nLength;
    }
    nPosition = i;
    return count;
}

/// Sum of the 16 byte counters in `v`.
inline std::size_t SumBytes(const Bytes16& v) {
    std::size_t sum = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
        sum += v[k];
    }
    return sum;
}

/// The result of `CountUtf8`.
struct Count {
    std::size_t nLength;  // bytes before the first NUL (all of them when there is none)
    std::size_t nChars;   // bytes among them that are not continuation bytes
};

/// Measuring pass of the decoder: finds the first NUL among `nSize` bytes and counts the bytes
/// before it that start a character (all but the continuation bytes): the length of the decoded
/// text when it is well formed.
Count CountUtf8(const unsigned char* s, std::size_t nSize) {
    constexpr std::size_t kGroup = 4 * kBlock;
    std::size_t i = 0, nConts = 0;
    bool bNul = false;
    while (!bNul && nSize - i >= kGroup) {
        // Byte counters of continuation bytes, for up to 63 groups (252 per counter).
        Bytes16 conts = {};
        const std::size_t nEnd = i + std::min((nSize - i) / kGroup, std::size_t{63}) * kGroup;
        for (; i < nEnd; i += kGroup) {
            Bytes16 b0, b1, b2, b3;
            std::memcpy(&b0, s + i, kBlock);
            std::memcpy(&b1, s + i + kBlock, kBlock);
            std::memcpy(&b2, s + i + 2 * kBlock, kBlock);
            std::memcpy(&b3, s + i + 3 * kBlock, kBlock);
            if (AnySet((b0 == 0) | (b1 == 0) | (b2 == 0) | (b3 == 0))) {
                bNul = true;
                break;
            }
            conts -= Continuations(b0) + Continuations(b1) + Continuations(b2) + Continuations(b3);
        }
        nConts += SumBytes(conts);
    }
    const void* nul = std::memchr(s + i, 0, nSize - i);
    const std::size_t n =
        nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - s) : nSize;
    for (; i < n; ++i) {
        nConts += (s[i] & 0xC0) == 0x80;
    }
    return {n, n - nConts};
}

/// The code point that a wide element stands for: itself if it is a Unicode scalar value,
/// else U+FFFD.
inline char32_t ScalarValue(wchar_t w) {
    const auto c = static_cast<std::uint32_t>(w);
    return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? kReplacement : c;
}

/// Encoder: writes the UTF-8 form of the wide characters from `s[nPosition]` on (`n` in all) to
/// `out`, up to character `nEnd - 1` or the first NUL, advances `nPosition` past what it encoded,
/// and returns the number of bytes. Sets `bNul` when it stops at a NUL. Each character takes at
/// most four bytes, and the block paths write up to 16 bytes ahead, so `out` needs room for
/// `4 * (nEnd - nPosition) + 16`.
std::size_t EncodeUtf8(const wchar_t* s, std::size_t n, std::size_t& nPosition, std::size_t nEnd,
                       unsigned char* out, bool& bNul) {
    // Up to `nBlockEnd` a whole block can be read.
    const std::size_t nBlockEnd = std::min(nEnd, n >= kBlock ? n - kBlock + 1 : 0);
    std::size_t i = nPosition, count = 0;
    while (i < nEnd) {
        const auto c = static_cast<std::uint32_t>(s[i]);
        if (c - 1 < 0x7F && i < nBlockEnd) {
            // Narrow whole blocks, keep the ASCII prefix of the last up to a NUL or a character
            // above U+007F: the rest is written again (each of its characters needs at least one
            // byte).
            std::size_t k;
            do {
                Words4 w[4];
                LoadBlock(s + i, w);
                NarrowBlock(w, out + count);
                k = kBlock;
                if (!IsAsciiBlock(w, out + count)) {
                    // NUL wraps around to the largest value.
                    const Words4 stop[4] = {reinterpret_cast<Words4>(w[0] - 1 > 0x7E),
                                            reinterpret_cast<Words4>(w[1] - 1 > 0x7E),
                                            reinterpret_cast<Words4>(w[2] - 1 > 0x7E),
                                            reinterpret_cast<Words4>(w[3] - 1 > 0x7E)};
                    unsigned char flags[kBlock];
                    NarrowBlock(stop, flags);
                    k = AsciiPrefix(flags);
                }
                i += k;
                count += k;
            } while (k == kBlock && i < nBlockEnd);
            continue;
        }
        if (c >= 0x80 && n - i >= 4) {
            // A run of characters of up to three bytes each, the bulk of text beyond ASCII, four
            // at a time, until a block starts with ASCII.
            Words4 w;
            std::memcpy(&w, s + i, sizeof w);
            if (IsBmpBlock(w)) {
                do {
                    count += EncodeBmpBlock(w, out + count);
                    i += 4;
                } while (i < nEnd && n - i >= 4 && s[i] >= 0x80 &&
                         (std::memcpy(&w, s + i, sizeof w), IsBmpBlock(w)));
                continue;
            }
        }
        if (c == 0) {
            bNul = true;
            break;
        }
        const char32_t cp = ScalarValue(s[i++]);
        if (cp < 0x80) {
            out[count++] = static_cast<unsigned char>(cp);
        } else if (cp < 0x800) {
            out[count++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            out[count++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[count++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            out[count++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[count++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            out[count++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            out[count++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            out[count++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[count++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    nPosition = i;
    return count;
}

/// Input elements that one round of a converting pass takes; its output goes through a buffer in
/// the first-level cache.
constexpr std::size_t kSpan = 2048;

/// Runs `convert(nPosition, nEnd, chunk)` over spans of at most `kSpan` of the `n` input elements
/// until it has taken them all, and hands each output chunk to `take(chunk, k)`. `convert`
/// returns the number of output elements; its chunk has room for `nRoomPerElement` elements per
/// input element and 16 more.
template <typename Char, std::size_t nRoomPerElement, typename Convert, typename Take>
void ForEachChunk(std::size_t n, Convert convert, Take take) {
    Char chunk[nRoomPerElement * kSpan + kBlock];
    for (std::size_t i = 0; i < n;) {
        const std::size_t k = convert(i, std::min(n, i + kSpan), chunk);
        take(static_cast<const Char*>(chunk), k);
    }
}

/// Room for an encoded result whose first `nDone` of `nTotal` characters took `nBytes` bytes: the
/// rest at the same rate, and a sixteenth more so that a text of even mix grows no more.
std::size_t ExpectedLength(std::size_t nBytes, std::size_t nDone, std::size_t nTotal) {
    const double rest = static_cast<double>(nTotal - nDone) * static_cast<double>(nBytes) /
                        static_cast<double>(nDone);
    return nBytes + static_cast<std::size_t>(rest + rest / 16);
}

/// Decodes the `n` bytes at `s` (no NUL among them) into a new string with `nReserve` characters
/// reserved. Sets `bIllFormed` when the text is ill formed, and then stops early unless
/// `bComplete`.
std::wstring DecodeToString(const unsigned char* s, std::size_t n, std::size_t nReserve,
                            bool& bIllFormed, bool bComplete) {
    std::wstring result;
    result.reserve(nReserve);
    ForEachChunk<wchar_t, 1>(
        bIllFormed && !bComplete ? 0 : n,
        [&](std::size_t& i, std::size_t nEnd, wchar_t* out) {
            const std::size_t k = DecodeUtf8(s, n, i, nEnd, out, bIllFormed);
            if (bIllFormed && !bComplete) {
                i = n;
            }
            return k;
        },
        [&](const wchar_t* p, std::size_t k) { result.append(p, k); });
    return result;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view str) {
    if (str.empty()) {
        return {};  // an empty view may have no data for the measuring pass
    }
    const auto* s = reinterpret_cast<const unsigned char*>(str.data());
    // Measure (the terminating NUL is part of the count), then convert into exactly that much.
    const Count measure = CountUtf8(s, str.size());
    const std::size_t n = measure.nLength;
    std::size_t m = measure.nChars + 1;
    bool bIllFormed = false;
    std::wstring result = DecodeToString(s, n, m - 1, bIllFormed, false);
    if (bIllFormed) {
        // The count holds for well-formed text only: measure by decoding, then convert again.
        m = 1;
        ForEachChunk<wchar_t, 1>(
            n,
            [&](std::size_t& i, std::size_t nEnd, wchar_t* out) {
                return DecodeUtf8(s, n, i, nEnd, out, bIllFormed);
            },
            [&](const wchar_t*, std::size_t k) { m += k; });
        result = DecodeToString(s, n, m - 1, bIllFormed, true);
    }
    if (result.size() + 1 != m) {
        throw Exception(kUnknownError);
    }
    return result;
}

std::string WideToUtf8(std::wstring_view str) {
    const wchar_t* s = str.data();
    const std::size_t n = str.size();
    std::string result;
    bool bNul = false;
    std::size_t nDone = 0;
    ForEachChunk<unsigned char, 4>(
        n,
        [&](std::size_t& i, std::size_t nEnd, unsigned char* out) {
            const std::size_t k = EncodeUtf8(s, n, i, nEnd, out, bNul);
            nDone = i;
            if (bNul) {
                i = n;
            }
            return k;
        },
        [&](const unsigned char* p, std::size_t k) {
            if (result.capacity() - result.size() < k) {
                result.reserve(ExpectedLength(result.size() + k, nDone, bNul ? nDone : n));
            }
            result.append(reinterpret_cast<const char*>(p), k);
        });
    return result;
}

}  // namespace Quarn
