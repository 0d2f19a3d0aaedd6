// The kernel's random bytes: the survey's helper and OpenSSL's random source on top of it.

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "randombytes.h"
#include "tlsrandom.h"

namespace Corvane::Test {
namespace {

/// Whether the bytes are all zero; 16 random bytes are so with a chance of 2^-128.
bool AllZero(const unsigned char* p, size_t n) {
    return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

class FillRandomSizes : public ::testing::TestWithParam<size_t> {};

// Both ends of the buffer are filled, from the first byte to the last.
TEST_P(FillRandomSizes, FillsTheWholeBuffer) {
    std::vector<unsigned char> buffer(GetParam());
    ASSERT_TRUE(FillRandom(buffer.data(), buffer.size()));
    if (buffer.size() >= 16) {
        EXPECT_FALSE(AllZero(buffer.data(), 16));
        EXPECT_FALSE(AllZero(buffer.data() + buffer.size() - 16, 16));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FillRandomSizes,
                         ::testing::Values(size_t{0}, size_t{16}, size_t{1} << 20));

TEST(FillRandom, NothingToFillTouchesNoMemory) {
    EXPECT_TRUE(FillRandom(nullptr, 0));
}

// OpenSSL's public and private random bytes both come from the kernel's generator, which is
// always ready; the two fills differ.
TEST(TlsRandom, KernelSourceAnswersOpenSsl) {
    UseKernelRandomForTls();
    EXPECT_EQ(RAND_status(), 1);
    unsigned char public1[32] = {}, public2[32] = {}, private1[32] = {};
    ASSERT_EQ(RAND_bytes(public1, sizeof public1), 1);
    ASSERT_EQ(RAND_bytes(public2, sizeof public2), 1);
    ASSERT_EQ(RAND_priv_bytes(private1, sizeof private1), 1);
    EXPECT_FALSE(std::equal(public1, public1 + 32, public2));
    EXPECT_FALSE(AllZero(private1, sizeof private1));
}

}  // namespace
}  // namespace Corvane::Test
