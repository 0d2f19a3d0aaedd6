#pragma once

// 32-bit words in unaligned bytes of either byte order. Internal to the library.

#include <cstdint>
#include <cstring>

#include "quarn/endian.h"

namespace Quarn::Impl {

/// 32-bit words read from and written to unaligned bytes in big-endian or little-endian order.
inline std::uint32_t LoadBig32(const unsigned char* p) {
    std::uint32_t n;
    std::memcpy(&n, p, 4);
    return Endian::betoh32(n);
}

inline std::uint32_t LoadLittle32(const unsigned char* p) {
    std::uint32_t n;
    std::memcpy(&n, p, 4);
    return Endian::letoh32(n);
}

inline void StoreBig32(unsigned char* p, std::uint32_t n) {
    n = Endian::tobe32(n);
    std::memcpy(p, &n, 4);
}

inline void StoreLittle32(unsigned char* p, std::uint32_t n) {
    n = Endian::tole32(n);
    std::memcpy(p, &n, 4);
}

}  // namespace Quarn::Impl
