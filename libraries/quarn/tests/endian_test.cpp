// Tests of the byte-order conversions.

#include "quarn/endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using Quarn::Endian;

// The value whose bytes in memory are `bytes`, in order.
template <typename T>
T FromMemory(const unsigned char (&bytes)[sizeof(T)]) {
    // Copying the bytes avoids reading the array through a T pointer, which could break alignment
    // and aliasing rules. The sizeof(T) bound in the parameter makes an array of the wrong length
    // a compile error.
    T n;
    std::memcpy(&n, bytes, sizeof n);
    return n;
}

TEST(EndianTest, HostOrderIsFoundAndExclusive) {
    EXPECT_NE(Endian::IsLittleEndian(), Endian::IsBigEndian());
    const unsigned char lsbFirst[4] = {1, 0, 0, 0};
    // The expected side probes the host without the library: the bytes 1, 0, 0, 0 read as 1 with
    // the low byte first, but as 0x01000000 with the high byte first.
    EXPECT_EQ(Endian::IsLittleEndian(), FromMemory<std::uint32_t>(lsbFirst) == 1 ? 1 : 0);
}

// Expected values are spelled as bytes in memory, so the test holds on either kind of host: be16
// reads as 0x2211 on a little-endian one and as 0x1122 on a big-endian one.
TEST(EndianTest, BigEndianConversionsPutTheMostSignificantByteFirst) {
    const unsigned char be16[2] = {0x11, 0x22};
    const unsigned char be32[4] = {0x11, 0x22, 0x33, 0x44};
    const unsigned char be64[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The braced list deduces a single function pointer type, so both names must keep the same
    // signature and stay free of overloads.
    for (auto f : {Endian::hton16, Endian::tobe16}) {
        EXPECT_EQ(f(0x1122), FromMemory<unsigned short>(be16));
    }
    for (auto f : {Endian::hton32, Endian::tobe32}) {
        EXPECT_EQ(f(0x11223344u), FromMemory<unsigned int>(be32));
    }
    for (auto f : {Endian::hton64, Endian::tobe64}) {
        EXPECT_EQ(f(0x0102030405060708ull), FromMemory<std::uint64_t>(be64));
    }
    // From here the direction is reversed: bytes laid out as big-endian go in and the host's
    // number must come out.
    for (auto f : {Endian::ntoh32, Endian::betoh32}) {
        EXPECT_EQ(f(FromMemory<unsigned int>(be32)), 0x11223344u);
    }
    for (auto f : {Endian::ntoh16, Endian::betoh16}) {
        EXPECT_EQ(f(FromMemory<unsigned short>(be16)), 0x1122);
    }
    for (auto f : {Endian::ntoh64, Endian::betoh64}) {
        EXPECT_EQ(f(FromMemory<std::uint64_t>(be64)), 0x0102030405060708ull);
    }
}

TEST(EndianTest, LittleEndianConversionsPutTheLeastSignificantByteFirst) {
    const unsigned char le16[2] = {0x22, 0x11};
    const unsigned char le32[4] = {0x44, 0x33, 0x22, 0x11};
    const unsigned char le64[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(Endian::tole16(0x1122), FromMemory<unsigned short>(le16));
    EXPECT_EQ(Endian::tole32(0x11223344u), FromMemory<unsigned int>(le32));
    EXPECT_EQ(Endian::tole64(0x0102030405060708ull), FromMemory<std::uint64_t>(le64));
    EXPECT_EQ(Endian::letoh16(FromMemory<unsigned short>(le16)), 0x1122);
    EXPECT_EQ(Endian::letoh32(FromMemory<unsigned int>(le32)), 0x11223344u);
    EXPECT_EQ(Endian::letoh64(FromMemory<std::uint64_t>(le64)), 0x0102030405060708ull);
}

TEST(EndianTest, SwapsReverseTheBytesAndUndoThemselves) {
    EXPECT_EQ(Endian::Swap16(0x1122), 0x2211);
    EXPECT_EQ(Endian::Swap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(Endian::Swap64(0x0102030405060708ull), 0x0807060504030201ull);
    // 0xabcd has its top bit set, so a sign-extended result would not compare equal.
    EXPECT_EQ(Endian::Swap16(Endian::Swap16(0xabcd)), 0xabcd);
    EXPECT_EQ(Endian::Swap32(Endian::Swap32(0x89abcdefu)), 0x89abcdefu);
    EXPECT_EQ(Endian::Swap64(Endian::Swap64(0x0123456789abcdefull)), 0x0123456789abcdefull);
}

}  // namespace
