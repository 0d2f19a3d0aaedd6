// Tests of the growable byte buffer.

#include "quarn/buffer.h"

#include <gtest/gtest.h>

#include "alloc_failure.h"

#include <cerrno>
#include <span>
#include <string>

namespace {

using Quarn::SerialBuffer;

// Built from pointer and length, so zero bytes in the buffer are kept. It covers the bytes in use,
// not the capacity.
std::string Contents(const SerialBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetBuffer()), b.GetSize());
}

TEST(SerialBufferTest, AppendsWithinTheCapacityOrGrowsExactly) {
    SerialBuffer b(64);
    EXPECT_EQ(b.GetMaxSize(), 64u);
    EXPECT_EQ(b.GetSize(), 0u);
    const std::string ten(10, 'a'), sixty(60, 'b');
    // The last argument tells whether the buffer may grow. Ten bytes fit in 64, so 0 is enough
    // here.
    EXPECT_EQ(b.AddBuffer(ten.data(), 10, 0), 1);
    const unsigned char* pStorage = b.GetBuffer();
    // 10 + 60 = 70 exceeds the capacity of 64, and without permission to grow nothing is appended,
    // not even the part that would fit.
    EXPECT_EQ(b.AddBuffer(sixty.data(), 60, 0), 0);
    EXPECT_EQ(b.GetSize(), 10u);
    EXPECT_EQ(b.GetBuffer(), pStorage);
    EXPECT_EQ(b.AddBuffer(sixty.data(), 60, 1), 1);
    // Growth goes to exactly the 70 bytes needed, with no spare room for later appends.
    EXPECT_EQ(b.GetMaxSize(), 70u);
    EXPECT_EQ(Contents(b), ten + sixty);
}

TEST(SerialBufferTest, EmptyAppendsCopyNothing) {
    SerialBuffer b;
    // The capacity is dealt with before the null source is, which is why the same null pointer is
    // refused here and accepted in the next call.
    EXPECT_EQ(b.AddBuffer(nullptr, 5, 0), 0);  // does not fit, no growth allowed
    EXPECT_EQ(b.AddBuffer(nullptr, 5, 1), 1);  // the growth stays, nothing is copied
    EXPECT_EQ(b.GetMaxSize(), 5u);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.AddBuffer("x", 0, 0), 1);
    EXPECT_EQ(b.GetSize(), 0u);
}

TEST(SerialBufferTest, AppendOfItsOwnBytesWhileGrowing) {
    SerialBuffer b;
    ASSERT_EQ(b.AddBuffer("abc", 3, 1), 1);
    // The source lies in the storage that growing from 3 to 6 bytes replaces. The old block must
    // stay alive until its bytes have been copied, or the second half would be read from freed
    // memory.
    ASSERT_EQ(b.AddBuffer(b.GetBuffer(), b.GetSize(), 1), 1);
    EXPECT_EQ(Contents(b), "abcabc");
}

TEST(SerialBufferTest, AppendRefusesASizeThatWouldWrap) {
    SerialBuffer b;
    ASSERT_EQ(b.AddBuffer("abc", 3, 1), 1);
    // In 32 bits 3 + 0xfffffffe wraps to 1, which would seem to fit in the capacity of 3. The
    // refusal must also come before any copying, as the source has only two bytes.
    EXPECT_EQ(b.AddBuffer("x", 0xfffffffeu, 1), 0);
    EXPECT_EQ(Contents(b), "abc");
    EXPECT_EQ(b.GetMaxSize(), 3u);
}

TEST(SerialBufferTest, ShiftDropsFromTheFront) {
    SerialBuffer b;
    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    b.AddBuffer(bytes, 5, 1);
    EXPECT_EQ(b.Shift(0), 1);
    EXPECT_EQ(b.GetSize(), 5u);
    EXPECT_EQ(b.Shift(3), 1);
    EXPECT_EQ(Contents(b), std::string("\x04\x05"));
    // Dropping all the bytes leaves the capacity in place, so the append of two bytes below works
    // without growth.
    EXPECT_EQ(b.Shift(2), 1);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetMaxSize(), 5u);
    b.AddBuffer(bytes, 2, 0);
    // A count above the size is not an error: it empties the buffer and answers 1, and it does so
    // even for a buffer without storage.
    EXPECT_EQ(b.Shift(100), 1);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetMaxSize(), 5u);
    EXPECT_EQ(SerialBuffer().Shift(4), 1);
}

TEST(SerialBufferTest, SizesAndCapacity) {
    SerialBuffer b(8);
    b.AddBuffer("abcd", 4, 0);
    // The size is clamped to the capacity, so 100 becomes 8 instead of causing a growth.
    b.SetSize(100);
    EXPECT_EQ(b.GetSize(), 8u);
    b.SetSize(2);
    EXPECT_EQ(Contents(b), "ab");
    const unsigned char* pStorage = b.GetBuffer();
    EXPECT_EQ(b.SetMaxSize(8, 1), 1);
    // A smaller capacity than the present one also answers 1 but changes nothing: the storage and
    // the 8 bytes of room stay.
    EXPECT_EQ(b.SetMaxSize(3, 1), 1);
    EXPECT_EQ(b.GetBuffer(), pStorage);
    EXPECT_EQ(b.GetMaxSize(), 8u);
    EXPECT_EQ(b.SetMaxSize(16, 1), 1);
    EXPECT_EQ(Contents(b), "ab");
    EXPECT_EQ(b.SetMaxSize(32, 0), 1);  // the size stays even without the bytes
    EXPECT_EQ(b.GetSize(), 2u);
    // Clear resets only the size and keeps the 32 bytes of room, while Delete gives up the storage
    // too.
    b.Clear();
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetMaxSize(), 32u);
    b.Delete();
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetMaxSize(), 0u);
}

TEST(SerialBufferTest, StorageMovesInAndOutWithoutCopying) {
    SerialBuffer b(4);
    b.AddBuffer("ab", 2, 0);
    // Fetch hands the storage to the caller and leaves the buffer empty, so p has no owner until
    // SetBuffer takes it below.
    unsigned char* p = b.Fetch();
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetMaxSize(), 0u);

    SerialBuffer c;
    // The arguments are the storage, the size in use and the capacity. The buffer now owns p, and
    // the two spare bytes let "cd" be appended without an allocation.
    EXPECT_EQ(c.SetBuffer(p, 2, 4), 1);
    EXPECT_EQ(c.GetBuffer(), p);
    EXPECT_EQ(Contents(c), "ab");
    EXPECT_EQ(c.AddBuffer("cd", 2, 0), 1);
    EXPECT_EQ(c.GetBuffer(), p);

    auto* q = new unsigned char[4];
    // A size of 8 in a block of 4 is refused. Ownership of q then stays with the test, which has
    // to free it itself, and the buffer keeps its old storage.
    EXPECT_EQ(c.SetBuffer(q, 8, 4), 0);
    EXPECT_EQ(c.GetBuffer(), p);
    EXPECT_EQ(Contents(c), "abcd");
    delete[] q;
    EXPECT_EQ(c.SetBuffer(p, 1, 4), 1);  // the present storage again: kept, not freed
    EXPECT_EQ(Contents(c), "a");
}

TEST(SerialBufferTest, CopiesOwnTheirBytes) {
    SerialBuffer a(16);
    a.AddBuffer("hello", 5, 0);
    SerialBuffer copy(a);
    EXPECT_NE(copy.GetBuffer(), a.GetBuffer());
    EXPECT_EQ(Contents(copy), "hello");
    // A copy takes over the capacity of 16 as well, not only the five bytes in use.
    EXPECT_EQ(copy.GetMaxSize(), 16u);
    copy.GetBuffer()[0] = 'j';
    EXPECT_EQ(Contents(a), "hello");

    SerialBuffer assigned;
    assigned.AddBuffer("old", 3, 1);
    assigned = a;
    EXPECT_NE(assigned.GetBuffer(), a.GetBuffer());
    EXPECT_EQ(Contents(assigned), "hello");
    const SerialBuffer& itself = assigned;
    assigned = itself;  // self-assignment
    EXPECT_EQ(Contents(assigned), "hello");
    assigned = SerialBuffer();
    EXPECT_EQ(assigned.GetBuffer(), nullptr);
    EXPECT_EQ(assigned.GetSize(), 0u);
}

TEST(SerialBufferTest, FailedAllocationsChangeNothing) {
    // The buffer is filled to its capacity, so the resize and the append both need new storage and
    // both meet the failure.
    SerialBuffer b(4);
    b.AddBuffer("abcd", 4, 0);
    const unsigned char* pStorage = b.GetBuffer();
    QuarnTest::FailNextNothrowNew();
    EXPECT_EQ(b.SetMaxSize(64, 1), 0);
    QuarnTest::FailNextNothrowNew();
    EXPECT_EQ(b.AddBuffer("efgh", 4, 1), 0);
    EXPECT_EQ(b.GetBuffer(), pStorage);
    EXPECT_EQ(b.GetMaxSize(), 4u);
    EXPECT_EQ(Contents(b), "abcd");
}

// Only a view: the string has to outlive it. A temporary, as in Bytes("abc"), lives until the end
// of the full expression, which covers the Append call around it.
std::span<const std::byte> Bytes(const std::string& s) {
    return std::as_bytes(std::span(s));
}

// Append against AddBuffer on twin buffers: the same answers, contents and capacities, with the
// reason for each refusal.
TEST(SerialBufferTest, AppendOfASpanGivesTheAnswersOfAddBuffer) {
    const struct {
        std::string start;
        unsigned nMaxSize;
        std::string data;
        bool bGrow;
        int nError;  // 0 when AddBuffer answers 1
    } cases[] = {
        {"", 0, "", false, 0},       {"", 0, "", true, 0},
        {"ab", 8, "cdef", false, 0}, {"ab", 4, "cdef", false, ENOBUFS},
        {"ab", 4, "cdef", true, 0},  {"", 0, std::string("a\0b", 3), true, 0},
    };
    for (const auto& c : cases) {
        SerialBuffer twin(c.nMaxSize), b(c.nMaxSize);
        // Both buffers get the same start through their own interface, with growth allowed, so any
        // later difference comes from the append under test.
        ASSERT_EQ(twin.AddBuffer(c.start.data(), static_cast<unsigned>(c.start.size()), 1), 1);
        ASSERT_TRUE(Quarn::Append(b, Bytes(c.start)));
        const int nTwin =
            twin.AddBuffer(c.data.data(), static_cast<unsigned>(c.data.size()), c.bGrow ? 1 : 0);
        const auto appended = Quarn::Append(b, Bytes(c.data), c.bGrow);
        EXPECT_EQ(nTwin, c.nError == 0 ? 1 : 0) << c.start << "+" << c.data;
        ASSERT_EQ(appended.has_value(), c.nError == 0) << c.start << "+" << c.data;
        if (!appended) {
            EXPECT_EQ(appended.error().code, c.nError);
        }
        // Checked after refusals too: in the ENOBUFS case 2 + 4 bytes exceed the capacity of 4,
        // and both buffers must still hold "ab" with that capacity.
        EXPECT_EQ(Contents(b), Contents(twin));
        EXPECT_EQ(b.GetMaxSize(), twin.GetMaxSize());
        EXPECT_EQ(Quarn::BytesOf(b).size(), twin.GetSize());
    }
}

TEST(SerialBufferTest, AppendTellsWhyItRefused) {
    SerialBuffer b;
    ASSERT_TRUE(Quarn::Append(b, Bytes("abc")));
    // Only the length is looked at before the refusal, as AddBuffer does.
    const std::span<const std::byte> huge(Quarn::BytesOf(b).data(), 0xfffffffeu);
    // 3 + 4294967294 does not fit in 32 bits. The span claims far more bytes than the buffer
    // holds, which works only because none of them is read.
    EXPECT_EQ(Quarn::Append(b, huge).error().code, EOVERFLOW);

    QuarnTest::FailNextNothrowNew();
    // Growth is allowed by default, so the 3 + 4 bytes ask for a new block, and its failure is
    // reported as ENOMEM with the old contents kept.
    EXPECT_EQ(Quarn::Append(b, Bytes("defg")).error().code, ENOMEM);
    EXPECT_EQ(Contents(b), "abc");
    EXPECT_EQ(b.GetMaxSize(), 3u);

    // Its own bytes, while growing.
    ASSERT_TRUE(Quarn::Append(b, Quarn::BytesOf(b)));
    EXPECT_EQ(Contents(b), "abcabc");
}

TEST(SerialBufferTest, ViewsShowTheBytesInUse) {
    SerialBuffer b;
    EXPECT_TRUE(Quarn::BytesOf(b).empty());
    b.SetMaxSize(16);
    ASSERT_TRUE(Quarn::Append(b, Bytes("abcd")));
    EXPECT_EQ(Quarn::BytesOf(b).data(), reinterpret_cast<const std::byte*>(b.GetBuffer()));
    // The view covers the 4 bytes in use, not the 16 of capacity.
    EXPECT_EQ(Quarn::BytesOf(b).size(), 4u);
    Quarn::WritableBytesOf(b)[1] = std::byte{'X'};
    EXPECT_EQ(Contents(b), "aXcd");
    b.Shift(1);
    // The view is requested again because a span keeps its own length: one taken before the shift
    // would still claim 4 bytes.
    EXPECT_EQ(Quarn::WritableBytesOf(b).size(), 3u);
}

}  // namespace
