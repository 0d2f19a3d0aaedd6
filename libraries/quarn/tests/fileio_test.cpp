// Tests of the file handle.

#include "quarn/fileio.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fifo.h"
#include "scratch_dir.h"

namespace {

using Quarn::FileIo;
using QuarnTest::ReadFile;
using QuarnTest::ScratchDir;
using QuarnTest::WriteFile;

// All bits set: what the seek methods return on failure, since 0 is a valid position.
constexpr unsigned long long kInvalid = ~0ULL;
constexpr unsigned int kReadWrite = Quarn::GENERIC_READ | Quarn::GENERIC_WRITE;
constexpr unsigned int kShareBoth = Quarn::FILE_SHARE_READ | Quarn::FILE_SHARE_WRITE;

// Without an open file, transfers and sizes answer 0, and the seeks answer kInvalid. Tell is the
// exception among the position calls: it gives 0, so its result alone does not tell a closed
// object from one at the start of a file.
TEST(FileIoTest, ClosedObjectAnswersZeroAndInvalidPosition) {
    FileIo file;
    char byte = 0;
    EXPECT_EQ(file.IsOpened(), 0);
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.Write(&byte, 1), 0u);
    EXPECT_EQ(file.Flush(), 0);
    EXPECT_EQ(file.SetEndOfFile(), 0);
    EXPECT_EQ(file.GetFileSize(), 0u);
    EXPECT_EQ(file.SetFileSize(10), 0);
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_EQ(file.SeekToBegin(), kInvalid);
    EXPECT_EQ(file.SeekFromBegin(3), kInvalid);
    EXPECT_EQ(file.SeekToEnd(), kInvalid);
    EXPECT_EQ(file.SeekFromEnd(3), kInvalid);
    EXPECT_EQ(file.Seek(0, Quarn::FILE_CURRENT), kInvalid);
    EXPECT_STREQ(file.GetPath(), L"");
}

// One creation mode, tried on a path that is either missing or holds "hello".
struct CreationCase {
    const char* name;
    // Kept as a plain number so that values outside the defined modes, 9 and 0 in the table, can
    // be passed too.
    unsigned int creation;
    bool exists;
    // Expected from both Open and IsOpened.
    int opened;
    int error;            // errno when not opened
    const char* content;  // the file afterwards, null when it must not exist
};

TEST(FileIoTest, CreationModesMapOntoOpen) {
    // CREATE_ALWAYS and OPEN_ALWAYS both accept either state of the path and differ in the
    // content: the first empties an existing file, the second keeps "hello". An unknown mode fails
    // with EINVAL before it can create or change the file.
    const CreationCase cases[] = {
        {"new/missing", Quarn::CREATE_NEW, false, 1, 0, ""},
        {"new/exists", Quarn::CREATE_NEW, true, 0, EEXIST, "hello"},
        {"always/missing", Quarn::CREATE_ALWAYS, false, 1, 0, ""},
        {"always/exists", Quarn::CREATE_ALWAYS, true, 1, 0, ""},
        {"existing/missing", Quarn::OPEN_EXISTING, false, 0, ENOENT, nullptr},
        {"existing/exists", Quarn::OPEN_EXISTING, true, 1, 0, "hello"},
        {"openalways/missing", Quarn::OPEN_ALWAYS, false, 1, 0, ""},
        {"openalways/exists", Quarn::OPEN_ALWAYS, true, 1, 0, "hello"},
        {"truncate/missing", Quarn::TRUNCATE_EXISTING, false, 0, ENOENT, nullptr},
        {"truncate/exists", Quarn::TRUNCATE_EXISTING, true, 1, 0, ""},
        {"unknown/exists", 9, true, 0, EINVAL, "hello"},
        {"unknown/missing", 0, false, 0, EINVAL, nullptr},
    };
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that a file created by one mode cannot be there for
        // the next.
        ScratchDir dir;
        const std::string path = dir / "f.bin";
        if (c.exists) {
            WriteFile(path, "hello");
        }
        FileIo file;
        // Cleared so that an error left by an earlier call cannot pass for the one expected from
        // Open.
        errno = 0;
        EXPECT_EQ(file.Open(dir.Wide("f.bin"), kReadWrite, kShareBoth, c.creation), c.opened);
        EXPECT_EQ(file.IsOpened(), c.opened);
        if (!c.opened) {
            EXPECT_EQ(errno, c.error);
        }
        // Holds after a failed Open as well; it is Close that empties the path.
        EXPECT_EQ(file.GetPath(), dir.Wide("f.bin")) << "the path stays stored";
        file.Close();
        EXPECT_STREQ(file.GetPath(), L"");
        if (c.content) {
            EXPECT_EQ(ReadFile(path), c.content);
        } else {
            // A mode that refuses a missing file must not leave one behind.
            EXPECT_NE(::access(path.c_str(), F_OK), 0);
        }
    }
}

TEST(FileIoTest, AccessFlagsLimitReadingAndWriting) {
    ScratchDir dir;
    WriteFile(dir / "f", "abc");
    char buf[4] = {};
    FileIo reader;
    // Sharing both ways is needed here, because the writer below is opened while this handle is
    // still held.
    ASSERT_EQ(reader.Open(dir.Wide("f"), Quarn::GENERIC_READ, kShareBoth, Quarn::OPEN_EXISTING), 1);
    EXPECT_EQ(reader.Write("x", 1), 0u);
    // Four bytes are asked for and three exist, so a short count is a normal result; the next call
    // returns 0 at the end of the file.
    EXPECT_EQ(reader.Read(buf, 4), 3u);
    EXPECT_EQ(reader.Read(buf, 4), 0u) << "end of file";
    FileIo writer;
    ASSERT_EQ(writer.Open(dir.Wide("f"), Quarn::GENERIC_WRITE, kShareBoth, Quarn::OPEN_EXISTING),
              1);
    // 0 here means that reading was not permitted, the same value that the reader got at the end
    // of its file. The count alone does not tell the two apart.
    EXPECT_EQ(writer.Read(buf, 1), 0u);
    EXPECT_EQ(writer.Write("xy", 2), 2u);
    FileIo noData;
    // The other two handles share reading and writing, so sharing is not what stops this open. A
    // sharing conflict would give EBUSY, as the sharing test expects, while missing write access
    // gives EACCES.
    EXPECT_EQ(noData.Open(dir.Wide("f"), Quarn::GENERIC_READ, kShareBoth, Quarn::TRUNCATE_EXISTING),
              0)
        << "emptying needs write access";
    EXPECT_EQ(errno, EACCES);
}

TEST(FileIoTest, DirectoryCannotBeOpened) {
    ScratchDir dir;
    FileIo file;
    // POSIX open accepts a directory for reading, so this refusal does not follow from the system
    // call alone and has to be made by FileIo.
    EXPECT_EQ(file.Open(dir.Wide(), Quarn::GENERIC_READ, kShareBoth, Quarn::OPEN_EXISTING), 0);
    EXPECT_EQ(errno, EISDIR);
}

// The access and sharing of two handles on one file, and whether the second may open while the
// first is held.
struct ShareCase {
    const char* name;
    unsigned int firstAccess, firstShare;
    unsigned int secondAccess, secondShare;
    int secondOpened;
};

TEST(FileIoTest, SharingIsEnforcedBetweenHandles) {
    using Quarn::FILE_SHARE_READ;
    using Quarn::FILE_SHARE_WRITE;
    using Quarn::GENERIC_READ;
    using Quarn::GENERIC_WRITE;
    // Two handles fit together when each one's access is covered by what the other shares, so the
    // check runs both ways. In "denying write refused while writing" the first shares everything,
    // but the second shares only reading while the first writes, hence 0. A handle with neither
    // read nor write access stays out of this: it blocks nobody even with sharing 0.
    const ShareCase cases[] = {
        {"exclusive refuses a shared reader", kReadWrite, 0, GENERIC_READ, kShareBoth, 0},
        {"exclusive refuses an exclusive writer", GENERIC_WRITE, 0, GENERIC_WRITE, 0, 0},
        {"exclusive refused while a reader shares", GENERIC_READ, kShareBoth, kReadWrite, 0, 0},
        {"shared reader and shared writer", GENERIC_READ, kShareBoth, kReadWrite, kShareBoth, 1},
        {"read sharing refuses a writer", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kShareBoth,
         0},
        {"read sharing admits a reader", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ, 1},
        {"denying write refused while writing", GENERIC_WRITE, kShareBoth, GENERIC_READ,
         FILE_SHARE_READ, 0},
        {"two write-only sharers", GENERIC_WRITE, kShareBoth, GENERIC_WRITE, kShareBoth, 1},
        {"shared reader-writer admits a write-only sharer", kReadWrite, kShareBoth, GENERIC_WRITE,
         kShareBoth, 1},
        {"shared write-only handle admits a reader-writer", GENERIC_WRITE, kShareBoth, kReadWrite,
         kShareBoth, 1},
        {"write sharing admits a writer", GENERIC_WRITE, FILE_SHARE_WRITE, GENERIC_WRITE,
         FILE_SHARE_WRITE, 1},
        {"write sharing refuses a reader", GENERIC_WRITE, FILE_SHARE_WRITE, GENERIC_READ,
         kShareBoth, 0},
        {"no data access neither holds nor checks", 0, 0, kReadWrite, 0, 1},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile(dir / "f", "keep");
        FileIo first;
        ASSERT_EQ(first.Open(dir.Wide("f"), c.firstAccess, c.firstShare, Quarn::OPEN_EXISTING), 1);
        FileIo second;
        // CREATE_ALWAYS would empty the file, which makes the order visible: the sharing check
        // must come before the truncation, or "keep" would be lost although the open is refused.
        EXPECT_EQ(second.Open(dir.Wide("f"), c.secondAccess, c.secondShare, Quarn::CREATE_ALWAYS),
                  c.secondOpened);
        if (!c.secondOpened) {
            EXPECT_EQ(errno, EBUSY);
            EXPECT_EQ(ReadFile(dir / "f"), "keep") << "a refused open leaves the file alone";
            first.Close();
            // Trying again with the same access and sharing shows that the first handle was the
            // only obstacle. OPEN_EXISTING is enough now, as the content no longer matters.
            EXPECT_EQ(
                second.Open(dir.Wide("f"), c.secondAccess, c.secondShare, Quarn::OPEN_EXISTING), 1)
                << "admitted once the other handle is closed";
        }
    }
}

TEST(FileIoTest, OpenClosesTheHeldFileFirst) {
    ScratchDir dir;
    WriteFile(dir / "a", "a");
    WriteFile(dir / "b", "b");
    FileIo file;
    ASSERT_EQ(file.Open(dir.Wide("a"), kReadWrite, 0, Quarn::OPEN_EXISTING), 1);
    // This Open fails, yet the handle on a is already gone by then. A caller cannot count on
    // keeping the old file when opening a new one fails.
    EXPECT_EQ(file.Open(dir.Wide("missing"), kReadWrite, 0, Quarn::OPEN_EXISTING), 0);
    FileIo other;
    EXPECT_EQ(other.Open(dir.Wide("a"), kReadWrite, 0, Quarn::OPEN_EXISTING), 1)
        << "the failed Open closed the exclusive handle on a";
}

TEST(FileIoTest, SeeksAndSizes) {
    ScratchDir dir;
    WriteFile(dir / "f", std::string(100, 'x'));
    FileIo file;
    ASSERT_EQ(file.Open(dir.Wide("f"), kReadWrite, 0, Quarn::OPEN_EXISTING), 1);
    EXPECT_EQ(file.GetFileSize(), 100u);
    // The distance counts backwards from the end: 100 - 10 = 90. The relative seek below then goes
    // from 90 to 95.
    EXPECT_EQ(file.SeekFromEnd(10), 90u);
    EXPECT_EQ(file.Tell(), 90u);
    EXPECT_EQ(file.Seek(5, Quarn::FILE_CURRENT), 95u);
    // A target before the start and an origin that is none of the known ones both fail with
    // kInvalid.
    EXPECT_EQ(file.SeekFromBegin(-1), kInvalid);
    EXPECT_EQ(file.Seek(0, 3), kInvalid);
    EXPECT_EQ(file.SeekToEnd(), 100u);
    EXPECT_EQ(file.SeekToBegin(), 0u);
    EXPECT_EQ(file.SetFileSize(40), 1);
    // SetFileSize moves the position to the new end: it was 0 before the call and is 40 after it.
    EXPECT_EQ(file.Tell(), 40u);
    EXPECT_EQ(file.GetFileSize(), 40u);
    EXPECT_EQ(file.SeekFromBegin(10), 10u);
    // SetEndOfFile cuts at the current position, so the seek to 10 decides the new size.
    EXPECT_EQ(file.SetEndOfFile(), 1);
    EXPECT_EQ(file.GetFileSize(), 10u);
    const long long fiveGiB = 5LL << 30;
    EXPECT_EQ(file.SetFileSize(fiveGiB), 1) << "sparse extension to 64-bit sizes";
    EXPECT_EQ(file.GetFileSize(), static_cast<unsigned long long>(fiveGiB));
    // One byte before the end, 5368709119, a position that does not fit in 32 bits. The write that
    // follows replaces the last byte and does not extend the file.
    EXPECT_EQ(file.SeekFromEnd(1), static_cast<unsigned long long>(fiveGiB - 1));
    EXPECT_EQ(file.Write("z", 1), 1u);
    EXPECT_EQ(file.Flush(), 1);
    EXPECT_EQ(file.SetFileSize(0), 1);
    EXPECT_EQ(file.GetFileSize(), 0u);
}

// Counts the calls that reach the virtual slots.
class CountingFileIo : public FileIo {
public:
    unsigned long long Seek(long long offset, unsigned int origin) override {
        ++seeks;
        return FileIo::Seek(offset, origin);
    }
    // Lets the test claim that the object is closed while the base class still holds the file.
    int IsOpened() override { return pretendClosed ? 0 : FileIo::IsOpened(); }
    void Close() override {
        ++closes;
        FileIo::Close();
    }
    int seeks = 0;
    int closes = 0;
    bool pretendClosed = false;
};

TEST(FileIoTest, OperationsCallEachOtherThroughTheirSlots) {
    ScratchDir dir;
    WriteFile(dir / "f", "0123456789");
    CountingFileIo file;
    ASSERT_EQ(file.Open(dir.Wide("f"), kReadWrite, 0, Quarn::OPEN_EXISTING), 1);
    // Open goes through the Close slot even when no file is held yet.
    EXPECT_EQ(file.closes, 1);
    file.SeekToBegin();
    file.SeekFromBegin(1);
    file.SeekToEnd();
    file.SeekFromEnd(1);
    file.SetFileSize(4);
    // One call each from SeekToBegin, SeekFromBegin, SeekToEnd, SeekFromEnd and SetFileSize. Open
    // must not seek through the slot either, or the count would be higher.
    EXPECT_EQ(file.seeks, 5);
    // The file is really open, so the failures below can come only from asking the overridden
    // IsOpened. An operation that looked at the handle directly would succeed.
    file.pretendClosed = true;
    char buf[4];
    EXPECT_EQ(file.Read(buf, 4), 0u);
    EXPECT_EQ(file.GetFileSize(), 0u);
    EXPECT_EQ(file.Seek(0, Quarn::FILE_BEGIN), kInvalid);
}

// A FIFO that no process holds open: a blocking open would wait for a partner for good. Every
// access and creation mode is refused at once, and the handle stays closed.
TEST(FileIoTest, FifoIsRefusedWithoutWaiting) {
    struct Case {
        const char* name;
        unsigned int access;
        unsigned int creation;
    };
    const Case cases[] = {
        {"read, existing", Quarn::GENERIC_READ, Quarn::OPEN_EXISTING},
        {"write, existing", Quarn::GENERIC_WRITE, Quarn::OPEN_EXISTING},
        {"read and write, always", Quarn::GENERIC_READ | Quarn::GENERIC_WRITE, Quarn::OPEN_ALWAYS},
        {"write, create always", Quarn::GENERIC_WRITE, Quarn::CREATE_ALWAYS},
        {"write, truncate", Quarn::GENERIC_WRITE, Quarn::TRUNCATE_EXISTING},
        {"no data access", 0, Quarn::OPEN_EXISTING},
    };
    ScratchDir dir;
    // One FIFO serves all the cases, since a refused open must leave it in place.
    ASSERT_TRUE(QuarnTest::MakeFifo(dir / "fifo"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileIo file;
        // Neither starting value is an expected one, so a call that stored nothing would be
        // noticed.
        int result = -1;
        int error = 0;
        ASSERT_TRUE(QuarnTest::ReturnsWithoutPartner(dir / "fifo", [&] {
            result = file.Open(dir.Wide("fifo"), c.access,
                               Quarn::FILE_SHARE_READ | Quarn::FILE_SHARE_WRITE, c.creation);
            // errno belongs to each thread, and the call runs on a helper thread, so it must be
            // saved there; read after the return, it would be the test thread's own. Capturing by
            // reference works because ReturnsWithoutPartner joins the thread before it returns.
            error = errno;
        }));
        EXPECT_EQ(result, 0);
        // One code for all access modes, although a bare non-blocking open would differ: without a
        // partner it succeeds for reading and fails with ENXIO for writing.
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(file.IsOpened(), 0);
    }
}

}  // namespace
