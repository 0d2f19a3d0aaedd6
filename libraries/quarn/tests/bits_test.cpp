// Tests of the bit set.

#include "quarn/bits.h"

#include <gtest/gtest.h>

#include "alloc_failure.h"

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

using Quarn::Bits;

// Only nSize reaches SetData, so the caller must pass at least SizeToBytes(nSize) bytes. Bits of
// the last byte beyond nSize are stored as given, and several tests use this to plant stray bits.
// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
Bits FromBytes(std::vector<unsigned char> bytes, unsigned nSize) {
    Bits b;
    EXPECT_EQ(b.SetData(bytes.data(), nSize), 1);
    return b;
}

// Reads the raw storage, so bits past the size in the last byte are included. An empty set has a
// null pointer and a byte count of 0, which gives an empty vector.
std::vector<unsigned char> BytesOf(const Bits& b) {
    return std::vector<unsigned char>(b.GetData(), b.GetData() + b.GetBytes());
}

// The counterpart of BytesOf: it asks Test for each position below the size, so stray bits in the
// last byte do not show. Two sets can agree here and still differ in BytesOf.
std::vector<bool> Positions(const Bits& b) {
    std::vector<bool> v(b.GetSize());
    for (unsigned p = 0; p < b.GetSize(); ++p) {
        v[p] = b.Test(p) != 0;
    }
    return v;
}

// Relies on a sized set starting with all bits clear, since only the ones are written. One number
// is drawn per position, so a fixed seed gives the same sets on each run.
Bits RandomBits(std::mt19937& rng, unsigned nSize) {
    Bits b(nSize);
    for (unsigned p = 0; p < nSize; ++p) {
        if (rng() & 1) {
            b.Set(p);
        }
    }
    return b;
}

TEST(BitsTest, EmptySets) {
    Bits defaulted, sized(0);
    // Goes through pointers so that the two objects themselves are exercised, not copies of them.
    for (Bits* b : {&defaulted, &sized}) {
        EXPECT_EQ(b->GetSize(), 0u);
        EXPECT_EQ(b->GetData(), nullptr);
        EXPECT_EQ(b->Test(0), 0);
        // Position 0 is already out of range in a set of size 0, so the single-bit calls answer 0
        // and must not touch the null storage.
        EXPECT_EQ(b->Set(0), 0);
        EXPECT_EQ(b->Reset(0), 0);
        EXPECT_EQ(b->None(), 1);
        EXPECT_EQ(b->Any(), 0);
        EXPECT_EQ(b->GetSetCount(), 0u);
        EXPECT_EQ(b->ToString(), L"");
        // Asking for size 0 is answered with 0 even though the set already has that size.
        EXPECT_EQ(b->SetSize(0), 0);
        b->SetAll();
        b->ResetAll();
        ~*b;
    }
    EXPECT_TRUE(defaulted == sized);
}

TEST(BitsTest, SizeHelpers) {
    EXPECT_EQ(Bits::SizeToBytes(0), 0u);
    EXPECT_EQ(Bits::SizeToBytes(1), 1u);
    EXPECT_EQ(Bits::SizeToBytes(8), 1u);
    EXPECT_EQ(Bits::SizeToBytes(9), 2u);
    // The largest size is the edge case: rounding up with (n + 7) / 8 in 32 bits would wrap to 6 /
    // 8 = 0, while the right answer is 2^32 / 8 = 0x20000000.
    EXPECT_EQ(Bits::SizeToBytes(0xffffffffu), 0x20000000u);
    EXPECT_EQ(Bits::PosToBytePos(15), 1u);
    EXPECT_EQ(Bits::PosToSize(15), 16u);
}

TEST(BitsTest, SingleBitsAndWholeSet) {
    Bits b(10);
    EXPECT_EQ(b.GetBytes(), 2u);
    b.SetAll();
    // Ten bits take two bytes, and SetAll leaves the six unused bits of the second one clear,
    // hence 0x03 and not 0xff.
    EXPECT_EQ(BytesOf(b), (std::vector<unsigned char>{0xff, 0x03}));
    EXPECT_EQ(b.GetSetCount(), 10u);
    EXPECT_EQ(b.GetUnsetCount(), 0u);
    EXPECT_EQ(b.Reset(9), 1);
    EXPECT_EQ(b.Test(9), 0);
    EXPECT_EQ(b.Test(8), 1);
    // Byte 1 has room for position 10, but the limit is the size in bits, not the storage. The
    // refused call leaves the counts alone, so only position 9 is unset below.
    EXPECT_EQ(b.Set(10), 0);
    EXPECT_EQ(b.Test(10), 0);
    EXPECT_EQ(b.GetUnsetCount(), 1u);
    b.ResetAll();
    EXPECT_EQ(b.None(), 1);

    Bits eight(8);
    EXPECT_EQ(eight.Set(1), 1);
    // Position 0 is the lowest bit of byte 0, so position 1 gives 0x02. The text form puts the
    // highest position first, which places that one second from the right.
    EXPECT_EQ(BytesOf(eight), std::vector<unsigned char>{0x02});
    EXPECT_EQ(eight.ToString(), L"00000010");
    EXPECT_EQ(eight.Any(), 1);
}

// A smaller size hides bits without clearing them. Counting and Reset respect the size, while None
// and ResetAll work on whole bytes, so hidden bits can come back when the set grows again.
TEST(BitsTest, ShrinkingKeepsTheBytes) {
    Bits b(8);
    b.SetAll();
    ASSERT_EQ(b.SetSize(4), 1);
    const unsigned char* pStorage = b.GetData();
    EXPECT_EQ(b.GetSetCount(), 4u);
    for (unsigned p = 0; p < 4; ++p) {
        b.Reset(p);
    }
    EXPECT_EQ(b.GetSetCount(), 0u);
    EXPECT_EQ(b.None(), 0);  // whole bytes: positions 4..7 are still set outside the set
    ASSERT_EQ(b.SetSize(8), 1);
    EXPECT_EQ(b.GetData(), pStorage);
    // Positions 0 to 3 were reset while the size was 4, and 4 to 7 kept the ones from SetAll. With
    // the highest position first this reads 11110000.
    EXPECT_EQ(b.ToString(), L"11110000");

    b.SetAll();
    b.SetSize(4);
    // At size 4 this still clears the whole byte. If it stopped at the size, positions 4 to 7
    // would reappear as ones after the growth and None would answer 0.
    b.ResetAll();
    b.SetSize(8);
    EXPECT_EQ(b.None(), 1);

    // Growing past the storage copies the bytes in use and zero-fills the rest.
    Bits g(8);
    g.SetAll();
    // Twenty bits need three bytes where one was in use, so the old 0xff is followed by two zero
    // bytes.
    ASSERT_EQ(g.SetSize(20), 1);
    EXPECT_EQ(BytesOf(g), (std::vector<unsigned char>{0xff, 0x00, 0x00}));
}

TEST(BitsTest, FromString) {
    // FromString keeps only the unbroken run of binary digits at the end of the text. "ab01"
    // therefore gives 01, and "0110 " gives an empty set because its last character is not a
    // digit.
    const struct {
        std::wstring text;
        std::wstring form;  // the text form afterwards
    } cases[] = {
        {L"0110", L"0110"},
        {L"ab01", L"01"},
        {L"0110 ", L""},
        {L"", L""},
        {L"1", L"1"},
        {L"x", L""},
        {L"10 1111000011110000", L"1111000011110000"},
        {L"2" + std::wstring(37, L'1'), std::wstring(37, L'1')},
    };
    for (const auto& c : cases) {
        // Starts from 40 ones so that bits left over from the old contents would show in the
        // result. The longest case has 37 digits, which need the same five bytes.
        Bits b(40);
        b.SetAll();
        b.FromString(c.text);
        EXPECT_EQ(b.ToString(), c.form) << c.text;
        EXPECT_EQ(b.GetSize(), c.form.size()) << c.text;
        // Storage is null exactly when the set has no bytes, so a text without a final run of
        // digits must also drop the storage of the 40 bits.
        EXPECT_EQ(b.GetBytes() == 0, b.GetData() == nullptr) << c.text;
    }
    Bits b;
    b.FromString(L"0110");
    EXPECT_EQ(b.Test(0), 0);
    EXPECT_EQ(b.Test(1), 1);
    EXPECT_EQ(b.Test(2), 1);
    EXPECT_EQ(b.Test(3), 0);
}

TEST(BitsTest, TextFormRoundTrips) {
    std::mt19937 rng(63);
    // Sizes 1 to 100 cover each possible number of used bits in the last byte, over sets of one to
    // thirteen bytes.
    for (unsigned n = 1; n <= 100; ++n) {
        const Bits b = RandomBits(rng, n);
        Bits c;
        c.FromString(b.ToString());
        ASSERT_EQ(Positions(c), Positions(b));
    }
}

// ParseBits and BitsToString against FromString and ToString: the same sets wherever the text
// is all digits; ParseBits refuses what FromString would cut to its final run.
TEST(BitsTest, ModernFormsGiveTheAnswersOfTheMemberForms) {
    // The last text holds a NUL, so its length is given explicitly. Its literal is written in two
    // parts because "\01" in one piece would be read as a single octal escape.
    const struct {
        std::string text;
        bool bValid;
    } cases[] = {
        {"0110", true},
        {"", true},
        {"1", true},
        {"0", true},
        {"1111000011110000", true},
        {"1" + std::string(36, '0'), true},
        {"ab01", false},
        {"0110 ", false},
        {"10 1111000011110000", false},
        {"2", false},
        {std::string("01\0"
                     "1",
                     4),
         false},
    };
    for (const auto& c : cases) {
        Bits twin;
        twin.FromString(std::wstring(c.text.begin(), c.text.end()));
        const auto parsed = Quarn::ParseBits(c.text);
        ASSERT_EQ(parsed.has_value(), c.bValid) << c.text;
        // The twin is compared only for accepted texts. For a refused one FromString may still
        // have produced a set, as "ab01" does, so the error code is checked instead.
        if (parsed) {
            EXPECT_EQ(*parsed, twin) << c.text;
            EXPECT_EQ(Quarn::BitsToString(*parsed), c.text);
        } else {
            EXPECT_EQ(parsed.error().code, EINVAL) << c.text;
        }
    }
    std::mt19937 rng(1970);
    // Starts at 0, so the empty set and the empty text take part in the round trip as well.
    for (unsigned n = 0; n <= 70; ++n) {
        const Bits b = RandomBits(rng, n);
        const std::wstring twin = b.ToString();
        const std::string text = Quarn::BitsToString(b);
        ASSERT_EQ(std::wstring(text.begin(), text.end()), twin);
        ASSERT_EQ(Positions(Quarn::ParseBits(text).value()), Positions(b));
    }
}

TEST(BitsTest, ParseBitsReportsAFailedAllocation) {
    // The failure is set up directly before the call under test, so that no other allocation comes
    // between them.
    QuarnTest::FailNextNothrowNew();
    const auto parsed = Quarn::ParseBits("101");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, ENOMEM);
}

TEST(BitsTest, ComparisonLooksAtWholeBytes) {
    EXPECT_FALSE(Bits(8) == Bits(9));
    EXPECT_TRUE(Bits(8) != Bits(9));
    EXPECT_TRUE(Bits(12) == Bits(12));
    // Both sets have 12 bits, all ones, but the upper half of byte 1 differs: 0x0f against 0xff.
    // Those are positions 12 to 15, which Test does not report but the comparison sees.
    const Bits a = FromBytes({0xff, 0x0f}, 12), b = FromBytes({0xff, 0xff}, 12);
    EXPECT_EQ(Positions(a), Positions(b));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
}

TEST(BitsTest, InvertChangesTheSetItself) {
    // The upper half of 0xf1 lies outside the 12 bits. The first inversion turns byte 1 into 0x0e,
    // and the second makes 0xf1 again and masks it to 0x01. Inverting twice thus restores the
    // positions but not the stray bits.
    Bits b = FromBytes({0x0f, 0xf1}, 12);
    const std::vector<bool> before = Positions(b);
    Bits& r = ~b;
    EXPECT_EQ(&r, &b);
    EXPECT_EQ(BytesOf(b), (std::vector<unsigned char>{0xf0, 0x0e}));
    ~b;
    EXPECT_EQ(Positions(b), before);
    EXPECT_EQ(BytesOf(b), (std::vector<unsigned char>{0x0f, 0x01}));  // outside bits cleared
}

TEST(BitsTest, BitwiseOperatorsCombineTheCommonBytes) {
    const Bits a16 = FromBytes({0x3c, 0xa5}, 16);
    const Bits b8 = FromBytes({0x0f}, 8);
    const Bits b16 = FromBytes({0xf0, 0x5a}, 16);
    // The result of & has the size of the left operand, that of | and ^ the size of the right one.
    // Bytes beyond the shorter operand come out as zero: in A16 & B8, 0x3c & 0x0f gives 0x0c and
    // byte 1 is 0x00. For A10 | B12, 0x0f is masked to ten bits, giving 0x03 in a set of size 12.
    const struct {
        const char* name;
        Bits result;
        std::vector<unsigned char> bytes;
        unsigned nSize;
    } cases[] = {
        {"A16 | B8", a16 | b8, {0x3f}, 8},
        {"A16 & B8", a16 & b8, {0x0c, 0x00}, 16},
        {"B8 & A16", b8 & a16, {0x0c}, 8},
        {"B8 | A16", b8 | a16, {0x3f, 0x00}, 16},  // only the common byte is combined
        {"B8 ^ A16", b8 ^ a16, {0x33, 0x00}, 16},
        {"A16 ^ B16", a16 ^ b16, {0xcc, 0xff}, 16},
        {"A16 & B16", a16 & b16, {0x30, 0x00}, 16},
        {"A16 & empty", a16 & Bits(), {0x00, 0x00}, 16},
        {"empty | B8", Bits() | b8, {0x00}, 8},
        {"A16 | empty", a16 | Bits(), {}, 0},
        // Same byte count, different sizes: the mask has the left operand's size.
        {"A10 | B12", FromBytes({0x00, 0x00}, 10) | FromBytes({0xff, 0x0f}, 12), {0xff, 0x03}, 12},
        {"A12 ^ B10", FromBytes({0x00, 0xff}, 12) ^ FromBytes({0xff, 0x00}, 10), {0xff, 0x0f}, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.GetSize(), c.nSize) << c.name;
        EXPECT_EQ(BytesOf(c.result), c.bytes) << c.name;
    }
}

TEST(BitsTest, CompoundOperators) {
    {
        Bits a = FromBytes({0x3c, 0xa5}, 16);
        // Unlike a16 & b8 above, the compound form leaves the bytes the right side lacks as they
        // were: 0x3c & 0x0f gives 0x0c, and 0xa5 stays.
        Bits& r = (a &= FromBytes({0x0f}, 8));
        EXPECT_EQ(&r, &a);
        EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{0x0c, 0xa5}));  // byte 1 untouched
    }
    {
        Bits a = FromBytes({0x3c}, 8);
        a |= FromBytes({0x03, 0xff}, 16);  // grows first; only byte 0 is combined
        EXPECT_EQ(a.GetSize(), 16u);
        EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{0x3f, 0x00}));
    }
    {
        Bits a = FromBytes({0x3c, 0xff}, 16);
        a ^= FromBytes({0xff}, 8);  // shrinks first
        EXPECT_EQ(a.GetSize(), 8u);
        EXPECT_EQ(BytesOf(a), std::vector<unsigned char>{0xc3});
        // Growing back shows that the shrink dropped only the size: byte 1 still holds its 0xff,
        // which the operation did not touch.
        a.SetSize(16);
        EXPECT_EQ(a.GetData()[1], 0xff);
    }
    {
        // The left side is resized from 12 to 16 bits before the mask is applied. With the mask
        // taken from the old size, 0x0f | 0xf0 would be cut to 0x0f.
        Bits a = FromBytes({0x3c, 0x0f}, 12);
        a |= FromBytes({0x00, 0xf0}, 16);  // same bytes: masked to 12 bits after the resize...
        EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{0x3c, 0xff}));  // ...which is 16
        a |= Bits();  // an empty right side changes nothing
        EXPECT_EQ(a.GetSize(), 16u);
        EXPECT_EQ(BytesOf(a), (std::vector<unsigned char>{0x3c, 0xff}));
        const Bits& same = a;  // spelled through a reference: a deliberate self-operation
        a ^= same;
        EXPECT_EQ(a.None(), 1);
    }
}

TEST(BitsTest, SetDataCopiesWholeBytes) {
    unsigned char bytes[2] = {0xff, 0xff};
    Bits b;
    ASSERT_EQ(b.SetData(bytes, 12), 1);
    bytes[0] = 0;  // the caller keeps its own bytes
    EXPECT_EQ(b.GetSetCount(), 12u);
    EXPECT_EQ(b.GetBytes(), 2u);
    const unsigned char* pStorage = b.GetData();
    // SetData copied both bytes in full although only 12 bits were in the set, so growing to 16
    // brings up four more ones without any new data.
    ASSERT_EQ(b.SetSize(16), 1);
    EXPECT_EQ(b.GetData(), pStorage);
    EXPECT_EQ(b.GetSetCount(), 16u);

    // A null source and a size of 0 are both refused, and the set keeps its size, storage and
    // bits.
    EXPECT_EQ(b.SetData(nullptr, 8), 0);
    EXPECT_EQ(b.SetData(bytes, 0), 0);
    EXPECT_EQ(b.GetSize(), 16u);
    EXPECT_EQ(b.GetData(), pStorage);
}

TEST(BitsTest, CopiesAreIndependent) {
    Bits a = FromBytes({0x5a, 0x01}, 9);
    Bits copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_NE(copy.GetData(), a.GetData());
    // Bit 0 of 0x5a is clear, so a copy that shared its storage would be caught by the Test on the
    // original.
    copy.Set(0);
    EXPECT_EQ(a.Test(0), 0);

    Bits big(64);
    big.SetAll();
    const unsigned char* pStorage = big.GetData();
    big = a;  // fits: the storage is reused
    EXPECT_EQ(big.GetData(), pStorage);
    EXPECT_TRUE(big == a);

    const Bits& itself = big;
    big = itself;  // self-assignment keeps the bits
    EXPECT_TRUE(big == a);

    big = Bits();  // from an empty set: empty, storage freed
    EXPECT_EQ(big.GetSize(), 0u);
    EXPECT_EQ(big.GetData(), nullptr);
    Bits fromEmpty{Bits()};
    EXPECT_EQ(fromEmpty.GetData(), nullptr);
    // Cloning an empty set counts as success, unlike SetSize(0), which answers 0.
    EXPECT_EQ(fromEmpty.Clone(Bits()), 1);
}

TEST(BitsTest, FailedAllocationsChangeNothing) {
    Bits b = FromBytes({0xab}, 8);
    const unsigned char* pStorage = b.GetData();
    // Built before any failure is set up, because its own allocation has to succeed. Its three
    // bytes do not fit in the one byte of b, so each operation below needs new storage.
    const Bits larger = FromBytes({0x01, 0x02, 0x03}, 24);

    QuarnTest::FailNextNothrowNew();
    EXPECT_EQ(b.SetSize(100), 0);
    QuarnTest::FailNextNothrowNew();
    const unsigned char bytes[4] = {};
    EXPECT_EQ(b.SetData(bytes, 32), 0);
    QuarnTest::FailNextNothrowNew();
    EXPECT_EQ(b.Clone(larger), 0);
    QuarnTest::FailNextNothrowNew();
    b = larger;
    EXPECT_EQ(b.GetSize(), 8u);
    EXPECT_EQ(b.GetData(), pStorage);
    EXPECT_EQ(BytesOf(b), std::vector<unsigned char>{0xab});

    QuarnTest::FailNextNothrowNew();
    // A constructor has no return value to report the failure with, so the sign of it is an empty
    // set. The same holds for the result of the binary operator below.
    const Bits copy(larger);
    EXPECT_EQ(copy.GetSize(), 0u);

    QuarnTest::FailNextNothrowNew();
    const Bits combined = b | larger;
    EXPECT_EQ(combined.GetSize(), 0u);

    QuarnTest::FailNextNothrowNew();
    b |= larger;  // the resize fails: the common byte is still combined, the size kept
    EXPECT_EQ(b.GetSize(), 8u);
    EXPECT_EQ(BytesOf(b), std::vector<unsigned char>{0xab});
}

TEST(BitsTest, ShiftsMoveBitsWithinTheSize) {
    std::mt19937 rng(4269);
    for (int round = 0; round < 400; ++round) {
        const unsigned n = 1 + rng() % 40;
        // Counts run from 0 to n + 9, so shifts by the whole size or more are included; those must
        // leave no position set.
        const unsigned nCount = rng() % (n + 10);
        Bits left = RandomBits(rng, n);
        // If n is a multiple of 8 this is position n - 1, a real member of the set. The expected
        // positions are therefore read only after it has been written.
        left.GetData()[left.GetBytes() - 1] |= 0x80;  // a stray bit outside the set
        Bits right = left;
        const std::vector<bool> before = Positions(left);
        std::vector<bool> shiftedLeft(n), shiftedRight(n);
        for (unsigned p = 0; p < n; ++p) {
            // Position p receives the bit from p - nCount. The guard keeps the unsigned
            // subtraction from wrapping, and the positions below nCount stay false. With n = 12
            // and nCount = 3, position 3 takes the old bit 0, while the right shift moves bit 11
            // to position 8.
            if (p >= nCount) {
                shiftedLeft[p] = before[p - nCount];
            }
            if (p + nCount < n) {
                shiftedRight[p] = before[p + nCount];
            }
        }
        EXPECT_EQ(&(left << nCount), &left);
        EXPECT_EQ(&(right >> nCount), &right);
        // The None checks below require stray bits to be gone after the shift. A shift by 0 is not
        // held to that, so only its returned reference is checked.
        if (nCount == 0) {
            continue;
        }
        ASSERT_EQ(Positions(left), shiftedLeft) << n << " << " << nCount;
        ASSERT_EQ(Positions(right), shiftedRight) << n << " >> " << nCount;
        // None reads whole bytes and GetSetCount only the positions in the set, so they agree on
        // an empty result only if no stray bit is left.
        ASSERT_EQ(left.None(), left.GetSetCount() == 0 ? 1 : 0);
        ASSERT_EQ(right.None(), right.GetSetCount() == 0 ? 1 : 0);
    }
}

}  // namespace
