#pragma once

// Byte-order conversions of 16-, 32- and 64-bit values.

#include <cstdint>
#include <cstring>

#include "quarn/export.h"

namespace Quarn {

/// Conversions of 16-, 32- and 64-bit unsigned integers between the host's byte order and
/// big-endian (network) or little-endian order, and byte reversal. The host's order is examined
/// on every call. All members are static; the class holds nothing.
class QUARN_API Endian {
public:
    /// 1 when the host stores the least significant byte first, else 0.
    static int IsLittleEndian() {
        const std::uint32_t nOne = 1;
        unsigned char nFirst;
        std::memcpy(&nFirst, &nOne, 1);
        return nFirst == 1 ? 1 : 0;
    }
    /// The opposite of `IsLittleEndian`.
    static int IsBigEndian() { return IsLittleEndian() ? 0 : 1; }

    /// The two bytes exchanged.
    static unsigned short Swap16(unsigned short n) { return __builtin_bswap16(n); }
    /// Byte i becomes byte 3 - i.
    static unsigned int Swap32(unsigned int n) { return __builtin_bswap32(n); }
    /// Byte i becomes byte 7 - i.
    static std::uint64_t Swap64(std::uint64_t n) { return __builtin_bswap64(n); }

    ///@{
    /// Host to network (big-endian) order, and back.
    static unsigned short hton16(unsigned short n) { return FromBig(n); }
    static unsigned int hton32(unsigned int n) { return FromBig(n); }
    static std::uint64_t hton64(std::uint64_t n) { return FromBig(n); }
    static unsigned short ntoh16(unsigned short n) { return FromBig(n); }
    static unsigned int ntoh32(unsigned int n) { return FromBig(n); }
    static std::uint64_t ntoh64(std::uint64_t n) { return FromBig(n); }
    ///@}

    ///@{
    /// Host to big-endian order, and back.
    static unsigned short tobe16(unsigned short n) { return FromBig(n); }
    static unsigned int tobe32(unsigned int n) { return FromBig(n); }
    static std::uint64_t tobe64(std::uint64_t n) { return FromBig(n); }
    static unsigned short betoh16(unsigned short n) { return FromBig(n); }
    static unsigned int betoh32(unsigned int n) { return FromBig(n); }
    static std::uint64_t betoh64(std::uint64_t n) { return FromBig(n); }
    ///@}

    ///@{
    /// Host to little-endian order, and back.
    static unsigned short tole16(unsigned short n) { return FromLittle(n); }
    static unsigned int tole32(unsigned int n) { return FromLittle(n); }
    static std::uint64_t tole64(std::uint64_t n) { return FromLittle(n); }
    static unsigned short letoh16(unsigned short n) { return FromLittle(n); }
    static unsigned int letoh32(unsigned int n) { return FromLittle(n); }
    static std::uint64_t letoh64(std::uint64_t n) { return FromLittle(n); }
    ///@}

private:
    static unsigned short Swap(unsigned short n) { return Swap16(n); }
    static unsigned int Swap(unsigned int n) { return Swap32(n); }
    static std::uint64_t Swap(std::uint64_t n) { return Swap64(n); }

    // Converting to or from big-endian order is the same operation, likewise for little-endian.
    template <typename T>
    static T FromBig(T n) {
        return IsLittleEndian() ? Swap(n) : n;
    }
    template <typename T>
    static T FromLittle(T n) {
        return IsBigEndian() ? Swap(n) : n;
    }
};

}  // namespace Quarn
