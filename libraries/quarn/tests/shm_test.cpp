// Tests of the shared-memory blocks, within and across processes.

#include "quarn/shm.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "quarn/convert.h"
#include "scratch_dir.h"

namespace {

// Mapping of an address in this process, from /proc/self/maps.
struct Mapping {
    // Length of the mapping in bytes. It stays 0 when no mapping begins at the address, which the
    // racing test relies on to spot a thread that got no view.
    std::size_t nLength = 0;
    std::string strPermissions;  // e.g. "rw-s"
};

// Reads the kernel's list line by line and matches the first address of a mapping exactly, so a
// pointer into the middle of a view finds nothing and yields the default: length 0 and empty
// permissions.
Mapping MappingOf(const void* p) {
    std::ifstream maps("/proc/self/maps");
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream in(line);
        std::string range, permissions;
        in >> range >> permissions;
        // The first field looks like "7f0000-7f2000". The conversion stops at the dash, giving
        // 0x7f0000; the next line parses the text after the dash, and the difference 0x2000 is a
        // length of 8192.
        const std::uintptr_t start = std::stoull(range, nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (address == start) {
            return {end - start, permissions};
        }
    }
    return {};
}

// Names unique to this test process, so that parallel runs do not meet.
std::wstring UniqueName(const std::wstring& suffix) {
    // The process id separates test runs only. Tests within one run need different suffixes, or
    // they would open each other's blocks.
    return L"quarn-test-" + std::to_wstring(getpid()) + L"-" + suffix;
}

std::string Utf8(const std::wstring& s) {
    return Quarn::wcs_to_utf8(s);
}

// The shared-memory file of a name made only of plain characters.
std::string ObjectPath(const std::wstring& plainName) {
    // Rebuilt here by hand so that tests can inspect or plant the file behind the library's back.
    // It has to match the library's own naming, including the effective user id.
    return "/dev/shm/quarn." + std::to_string(geteuid()) + ".shm." + Utf8(plainName);
}

// An empty range counts as a match.
bool AllBytesAre(const std::uint8_t* p, std::size_t n, std::uint8_t value) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != value) {
            return false;
        }
    }
    return true;
}

// Maps one unnamed block twice at different addresses, then closes the handle and goes on using
// both views, since views have a lifetime of their own.
TEST(ShmTest, UnnamedBlockViewsShareMemoryAndOutliveTheHandle) {
    Quarn::Shm shm;
    ASSERT_EQ(shm.Create(1000, nullptr, 0, 1), 1);
    EXPECT_EQ(shm.IsOpened(), 1);
    std::uint8_t* a = shm.Map();
    std::uint8_t* b = shm.Map();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(AllBytesAre(a, 1000, 0));
    // Index 999 is the last of the 1000 bytes asked for. Reading it back through the other address
    // shows that both views share one memory.
    a[999] = 0x42;
    EXPECT_EQ(b[999], 0x42);
    EXPECT_EQ(MappingOf(a).strPermissions, "rw-s");
    shm.Close();
    EXPECT_EQ(shm.IsOpened(), 0);
    EXPECT_EQ(shm.Map(), nullptr);
    b[0] = 7;  // still mapped
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(shm.Unmap(a), 1);
    // The address stopped being a view with the previous call, so a repeated Unmap answers 0.
    EXPECT_EQ(shm.Unmap(a), 0);
    // A fresh object that never opened the block can release the view: Unmap goes by the address,
    // not by the object that mapped it.
    EXPECT_EQ(Quarn::Shm().Unmap(b), 1);
    EXPECT_EQ(shm.Unmap(nullptr), 0);
    // Ordinary stack memory must be turned down by Unmap, not unmapped.
    std::uint8_t notAView[16];
    EXPECT_EQ(shm.Unmap(notAView), 0);
}

TEST(ShmTest, FailedCallsLeaveTheObjectClosed) {
    Quarn::Shm shm;
    EXPECT_EQ(shm.Open(UniqueName(L"missing").c_str(), 0), 0);
    EXPECT_EQ(shm.Open(UniqueName(L"missing").c_str(), 1), 0);
    EXPECT_EQ(shm.Open(nullptr, 0), 0);
    EXPECT_EQ(shm.Open(L"", 0), 0);
    EXPECT_EQ(shm.Create(0, nullptr, 0, 0), 0);
    // A refused creation must not leave its name behind either; the last line of the test tries to
    // open this name and has to fail.
    EXPECT_EQ(shm.Create(0, UniqueName(L"empty").c_str(), 0, 0), 0);
    EXPECT_EQ(shm.IsOpened(), 0);
    EXPECT_EQ(shm.Map(), nullptr);
    EXPECT_EQ(Quarn::Shm().Open(UniqueName(L"empty").c_str(), 0), 0);
}

// Each size here would turn into a plausible one if it were cut to 32 bits: 4 GiB + 4096 would
// become 4096, and -4096 would become 4294963200. All must answer 0, named or not.
TEST(ShmTest, SizesThatDoNotFit32BitsAreRefusedNotCut) {
    const std::int64_t k4GiB = std::int64_t{1} << 32;
    Quarn::Shm shm;
    for (const std::int64_t nSize : {k4GiB, k4GiB + 4096, std::int64_t{-1}, std::int64_t{-4096}}) {
        EXPECT_EQ(shm.Create(nSize, nullptr, 0, 0), 0) << nSize;
        EXPECT_EQ(shm.Create(nSize, UniqueName(L"wide").c_str(), 0, 0), 0) << nSize;
    }
    // The same check for an unsigned variable, so that the argument's type does not bring the cut
    // back before the size is looked at.
    std::size_t nTooLarge = static_cast<std::size_t>(k4GiB) + 4096;  // as a caller computes it
    EXPECT_EQ(shm.Create(nTooLarge, nullptr, 0, 0), 0);
    EXPECT_EQ(shm.IsOpened(), 0);
    // The refusals above left the object usable: a size that fits is accepted by the same object.
    ASSERT_EQ(shm.Create(std::size_t{4096}, nullptr, 0, 0), 1);
    std::uint8_t* p = shm.Map();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MappingOf(p).nLength, 4096u);
    shm.Unmap(p);
}

// An object that already holds a block refuses both calls and keeps its block, size and access
// unchanged.
TEST(ShmTest, CreateOrOpenOnAnOpenObjectChangesNothing) {
    const std::wstring name = UniqueName(L"busy");
    Quarn::Shm shm;
    ASSERT_EQ(shm.Create(4096, name.c_str(), 0, 1), 1);
    std::uint8_t* p = shm.Map();
    ASSERT_NE(p, nullptr);
    p[0] = 0x11;
    // Size, read-only flag and zero-fill all differ from the open block. If one leaked into the
    // object, the second view would show a cleared first byte, "r--s" or another length.
    EXPECT_EQ(shm.Create(100, nullptr, 1, 1), 0);
    EXPECT_EQ(shm.Open(UniqueName(L"other").c_str(), 1), 0);
    std::uint8_t* q = shm.Map();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0x11);
    EXPECT_EQ(MappingOf(q).strPermissions, "rw-s");
    EXPECT_EQ(MappingOf(q).nLength, 4096u);
    shm.Unmap(p);
    shm.Unmap(q);
}

TEST(ShmTest, CreateOfAnExistingNameOpensItWithItsSizeAndZeroFills) {
    const std::wstring name = UniqueName(L"existing");
    Quarn::Shm first;
    ASSERT_EQ(first.Create(8192, name.c_str(), 0, 0), 1);
    std::uint8_t* p = first.Map();
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 8192);

    Quarn::Shm second;
    // Asks for 100 bytes of an 8192-byte block with zero-fill. Only those 100 bytes are cleared,
    // so bytes 100 to 8191 keep 0xAB, as seen through the first handle's view.
    ASSERT_EQ(second.Create(100, name.c_str(), 0, 1), 1);
    EXPECT_TRUE(AllBytesAre(p, 100, 0));
    EXPECT_TRUE(AllBytesAre(p + 100, 8192 - 100, 0xAB));
    std::uint8_t* q = second.Map();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(MappingOf(q).nLength, 8192u);  // the object's size, not the requested one
    second.Unmap(q);

    // A larger size than the object has clears the whole object and no more.
    Quarn::Shm third;
    // 1 << 20 is 1048576 bytes, far beyond the object's 8192. The fill has to stop at the object's
    // end, because writing past it would fault.
    ASSERT_EQ(third.Create(1 << 20, name.c_str(), 0, 1), 1);
    EXPECT_TRUE(AllBytesAre(p, 8192, 0));
    // Without zero-fill the content stays.
    p[5] = 9;
    Quarn::Shm fourth;
    ASSERT_EQ(fourth.Create(8192, name.c_str(), 0, 0), 1);
    EXPECT_EQ(p[5], 9);
    first.Unmap(p);
}

// Covers both ways to a read-only handle, Open and Create with the flag set, and checks the
// permissions the kernel reports for the view.
TEST(ShmTest, ReadOnlyHandlesMapReadOnlyViews) {
    const std::wstring name = UniqueName(L"readonly");
    Quarn::Shm writer;
    ASSERT_EQ(writer.Create(4096, name.c_str(), 0, 1), 1);
    Quarn::Shm reader;
    ASSERT_EQ(reader.Open(name.c_str(), 1), 1);
    std::uint8_t* w = writer.Map();
    std::uint8_t* r = reader.Map();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(MappingOf(r).strPermissions, "r--s");
    // A read-only view is still a shared one: what the writer stores appears in it at once.
    w[10] = 0x77;
    EXPECT_EQ(r[10], 0x77);
    writer.Unmap(w);
    reader.Unmap(r);

    Quarn::Shm created;
    ASSERT_EQ(created.Create(4096, nullptr, 1, 1), 1);
    std::uint8_t* c = created.Map();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(MappingOf(c).strPermissions, "r--s");
    created.Unmap(c);
    // Close clears the flag: the next block of the same object is writable.
    created.Close();
    ASSERT_EQ(created.Create(4096, nullptr, 0, 0), 1);
    c = created.Map();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(MappingOf(c).strPermissions, "rw-s");
    created.Unmap(c);
}

TEST(ShmTest, DistinctNamesAreDistinctBlocks) {
    // 300 characters are more than the 255 bytes Linux allows for one file name, so such names
    // cannot be used as they are. The variants differ only in their last or first character and
    // must still stay apart.
    const std::wstring longName(300, L'x');
    // Names that a careless translation into file names would merge or misplace: a slash beside
    // its escaped spellings, a path that climbs directories, and values that are not valid
    // characters beside U+FFFD, the usual replacement for them.
    const std::vector<std::wstring> names = {
        L"a/b",
        L"a%2Fb",
        L"a_2Fb",
        L"## Quarn Debug Log ##",
        L"\x65E5\x672C\x8A9E",
        L"../../etc/passwd",
        longName + L"1",
        longName + L"2",
        L"1" + longName,
        std::wstring(200, L'\x65E5'),
        L"\xFFFD",
        std::wstring(1, static_cast<wchar_t>(0xD800)),
        std::wstring(1, static_cast<wchar_t>(0x110000)),
    };
    // The vector keeps every block open until the test ends. All names therefore exist at the same
    // time, and two names that shared a block would overwrite each other's mark.
    std::vector<Quarn::Shm> blocks(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::wstring name = UniqueName(names[i]);
        ASSERT_EQ(blocks[i].Create(64, name.c_str(), 0, 1), 1) << i;
        std::uint8_t* p = blocks[i].Map();
        ASSERT_NE(p, nullptr);
        // The mark is the index plus one, so it is never 0 and cannot be confused with a freshly
        // cleared block.
        p[0] = static_cast<std::uint8_t>(i + 1);
        blocks[i].Unmap(p);
    }
    // The marks are read only after all were written. If names 0 and 1 met in one block, name 0
    // would now show 2 instead of 1.
    for (std::size_t i = 0; i < names.size(); ++i) {
        Quarn::Shm again;
        ASSERT_EQ(again.Open(UniqueName(names[i]).c_str(), 1), 1) << i;
        std::uint8_t* p = again.Map();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], i + 1) << i;
        again.Unmap(p);
    }
}

// A name lives as long as some handle to it is open, whoever created it. Views do not count: they
// keep the memory but not the name.
TEST(ShmTest, NameIsRemovedWithItsLastHandle) {
    const std::wstring name = UniqueName(L"lifetime");
    {
        Quarn::Shm only;
        ASSERT_EQ(only.Create(64, name.c_str(), 0, 1), 1);
    }
    // Leaving the scope destroyed the only handle, and the destructor gives the name up just as
    // Close does.
    EXPECT_EQ(Quarn::Shm().Open(name.c_str(), 0), 0);

    Quarn::Shm creator, opener;
    ASSERT_EQ(creator.Create(64, name.c_str(), 0, 1), 1);
    ASSERT_EQ(opener.Open(name.c_str(), 1), 1);
    std::uint8_t* view = opener.Map();
    ASSERT_NE(view, nullptr);
    // The creator goes first on purpose, to show that the name does not depend on it.
    creator.Close();
    Quarn::Shm third;
    EXPECT_EQ(third.Open(name.c_str(), 0), 1);  // the opener still holds it
    // Has to close before the opener does, or this handle would be the last one and keep the name
    // alive.
    third.Close();
    opener.Close();
    EXPECT_EQ(Quarn::Shm().Open(name.c_str(), 0), 0);
    EXPECT_EQ(view[0], 0);  // the view keeps its memory
    EXPECT_EQ(opener.Unmap(view), 1);
}

TEST(ShmTest, ObjectsArePrivateToTheUser) {
    const std::wstring name = UniqueName(L"private");
    Quarn::Shm shm;
    ASSERT_EQ(shm.Create(64, name.c_str(), 0, 0), 1);
    struct stat st;
    // lstat describes the entry itself, so a symbolic link in its place would fail the check for a
    // regular file below.
    ASSERT_EQ(lstat(ObjectPath(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// A link waiting under the block's file name must make both calls fail and leave the file it
// points to untouched.
TEST(ShmTest, PlantedSymbolicLinkIsNotFollowed) {
    const QuarnTest::ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string target = dir / "target";
    QuarnTest::WriteFile(target, "keep");
    const std::wstring name = UniqueName(L"planted-link");
    const std::string link = ObjectPath(name);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Quarn::Shm shm;
    EXPECT_EQ(shm.Create(4096, name.c_str(), 0, 1), 0);
    EXPECT_EQ(shm.Open(name.c_str(), 0), 0);
    struct stat st;
    EXPECT_EQ(stat(target.c_str(), &st), 0);
    // The target holds the four bytes of "keep". Had Create followed the link and sized the file
    // for the block, this would not be 4.
    EXPECT_EQ(st.st_size, 4);
    // Neither failed call removes the link, so the test does; otherwise it would stay in /dev/shm
    // after the run.
    unlink(link.c_str());
}

// Open to everyone or closed to all but its owner, another user's object is refused, and the
// failure says why.
TEST(ShmTest, ObjectOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant an object of another user";
    }
    for (const mode_t mode : {0666, 0600}) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
        const std::wstring name = UniqueName(L"planted-object");
        const std::string path = ObjectPath(name);
        // O_EXCL makes the call fail if the file exists already, so the planted object is
        // certainly the one made here.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 4096), 0);
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        // The mode given to open is reduced by the process's umask: with 022, 0666 becomes 0644.
        // Setting it again gives the exact mode of the case.
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
        Quarn::Shm shm;
        // Cleared first, so that the EACCES seen below comes from this call and is not left over
        // from an earlier one.
        errno = 0;
        EXPECT_EQ(shm.Create(4096, name.c_str(), 0, 1), 0);
        EXPECT_EQ(errno, EACCES);
        errno = 0;
        EXPECT_EQ(shm.Open(name.c_str(), 1), 0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(shm.IsOpened(), 0);
        // The second mode plants its object under the same name with O_EXCL, which would fail if
        // this file were still there.
        unlink(path.c_str());
    }
}

// Several threads create one name at once, each with another size. Whichever comes first fixes the
// size, and the others must see that size and not an object that is still empty.
TEST(ShmTest, RacingCreatesAllGetTheSizeOfTheFirst) {
    // Each handle has its own descriptor, so threads race on the object as processes would.
    constexpr int kThreads = 4;
    // Who wins differs from round to round, so many rounds are run, each with a name of its own.
    for (int nRound = 0; nRound < 200; ++nRound) {
        const std::wstring name = UniqueName(L"race-" + std::to_wstring(nRound));
        // Declared outside the threads, so the handles stay open until the round is checked. A
        // handle closed early could take the name with it and let a late thread create a second
        // block.
        std::vector<Quarn::Shm> blocks(kThreads);
        std::vector<std::size_t> lengths(kThreads);
        std::latch ready(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is copied because the loop goes on changing it. The rest is shared by
            // reference without a lock, as each thread touches only its own elements.
            threads.emplace_back([&, i] {
                ready.arrive_and_wait();
                // Sizes are 4096, 8192, 12288 and 16384 by thread. On failure the thread leaves
                // its length at 0, which the checks after the join report.
                if (!blocks[i].Create(4096 * (i + 1), name.c_str(), 0, 1)) {
                    return;
                }
                if (std::uint8_t* p = blocks[i].Map()) {
                    lengths[i] = MappingOf(p).nLength;
                    blocks[i].Unmap(p);
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        for (int i = 0; i < kThreads; ++i) {
            // The winner is unknown, so no particular size is expected: the lengths only have to
            // be equal and not 0.
            ASSERT_NE(lengths[i], 0u) << "round " << nRound << " thread " << i;
            ASSERT_EQ(lengths[i], lengths[0]) << "round " << nRound << " thread " << i;
        }
    }
}

TEST(ShmCrossProcessTest, NameOfAProcessThatDiedWithItIsGone) {
    const std::wstring name = UniqueName(L"died");
    // The peer leaves through _exit, which runs no destructors, so the name has to vanish without
    // anyone closing it.
    ASSERT_EQ(QuarnTest::RunPeer(QUARN_SHM_PEER, {"abandon", Utf8(name), "4096", "238"}), 0);
    EXPECT_EQ(Quarn::Shm().Open(name.c_str(), 1), 0);
    // A new block of that name is a fresh one, of the size asked for.
    Quarn::Shm shm;
    // Size and content both tell a new block from the old: the peer's had 4096 bytes of 238, this
    // one must have 8192 zeros.
    ASSERT_EQ(shm.Create(8192, name.c_str(), 0, 0), 1);
    std::uint8_t* p = shm.Map();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MappingOf(p).nLength, 8192u);
    EXPECT_TRUE(AllBytesAre(p, 8192, 0));
    shm.Unmap(p);
}

TEST(ShmCrossProcessTest, MemoryWrittenByOneProcessIsReadByTheOther) {
    // The space and the non-ASCII character have to survive the trip through the peer's UTF-8
    // command line and still lead to the same block.
    const std::wstring name = UniqueName(L"cross \x65E5");
    constexpr std::size_t kSize = 65536;
    Quarn::Shm shm;
    ASSERT_EQ(shm.Create(kSize, name.c_str(), 0, 1), 1);
    std::uint8_t* p = shm.Map();
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, kSize);
    const std::string size = std::to_string(kSize);
    // 90 is 0x5A, the value just written. The second call asks for 91 and must exit with 1, which
    // proves that the peer really compares.
    EXPECT_EQ(QuarnTest::RunPeer(QUARN_SHM_PEER, {"check", Utf8(name), size, "90"}), 0);
    EXPECT_EQ(QuarnTest::RunPeer(QUARN_SHM_PEER, {"check", Utf8(name), size, "91"}), 1);
    // The peer writes through a mapping of its own, and the change is looked for in the view this
    // process mapped before.
    EXPECT_EQ(QuarnTest::RunPeer(QUARN_SHM_PEER, {"fill", Utf8(name), size, "195"}), 0);
    EXPECT_TRUE(AllBytesAre(p, kSize, 195));
    EXPECT_EQ(QuarnTest::RunPeer(QUARN_SHM_PEER, {"check", Utf8(UniqueName(L"none")), "1", "0"}),
              2);
    shm.Unmap(p);
}

TEST(ShmCrossProcessTest, NameLivesWhileAnotherProcessHoldsIt) {
    const std::wstring name = UniqueName(L"held");
    Quarn::Shm shm;
    ASSERT_EQ(shm.Create(4096, name.c_str(), 0, 1), 1);
    QuarnTest::Peer holder(QUARN_SHM_PEER, {"hold", Utf8(name)});
    // The peer prints this line only after its Open succeeded. Closing here without waiting for it
    // could remove the name before the peer has it.
    ASSERT_EQ(holder.ReadLine(), "ready");
    shm.Close();
    Quarn::Shm again;
    EXPECT_EQ(again.Open(name.c_str(), 0), 1);
    // Must come before the wait, so that the peer's handle is the last one left.
    again.Close();
    EXPECT_EQ(holder.Wait(), 0);  // its Close is the last one
    EXPECT_EQ(again.Open(name.c_str(), 0), 0);
}

// ---- Open modes -------------------------------------------------------------------------------

using Quarn::OpenMode;

// Runs the three modes with and without a live block of the name, then compares the modes that
// have a counterpart with the older calls that take plain flags.
TEST(ShmModeTest, ModesAnswerAsTheSpecifiedFormsAndCreateOnlyRefusesALiveBlock) {
    struct Case {
        OpenMode mode;
        bool bLive;  // a block of the name is open (4096 bytes, filled with 0x5A)
        int nError;
    };
    const Case cases[] = {
        {OpenMode::OpenOrCreate, false, 0},  {OpenMode::OpenOrCreate, true, 0},
        {OpenMode::OpenOnly, false, ENOENT}, {OpenMode::OpenOnly, true, 0},
        {OpenMode::CreateOnly, false, 0},    {OpenMode::CreateOnly, true, EEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << (c.bLive ? " live" : ""));
        // All cases use the same name. That works because the handles of a case are destroyed at
        // the end of its turn and the name goes with them.
        const std::wstring name = UniqueName(L"mode");
        Quarn::Shm existing;
        if (c.bLive) {
            ASSERT_EQ(existing.Create(4096, name.c_str(), 0, 0), 1);
            std::uint8_t* p = existing.Map();
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x5A, 4096);
            existing.Unmap(p);
        }
        Quarn::Shm modern;
        // Asks for 8192 bytes while a live block has 4096, so the mapped length later tells
        // whether the block was opened or created.
        const Quarn::Expected<void> result = modern.Create(8192, name, c.mode);
        ASSERT_EQ(result.has_value(), c.nError == 0);
        EXPECT_EQ(modern.IsOpened(), c.nError == 0 ? 1 : 0);
        if (c.nError != 0) {
            EXPECT_EQ(result.error().code, c.nError);
            EXPECT_NE(result.error().message.find(Utf8(name)), std::string::npos);
        } else {
            // An opened block keeps its size and content; a new one has the size asked for.
            std::uint8_t* p = modern.Map();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(MappingOf(p).nLength, c.bLive ? 4096u : 8192u);
            EXPECT_TRUE(AllBytesAre(p, 4096, c.bLive ? 0x5A : 0));
            modern.Unmap(p);
        }
        if (c.mode != OpenMode::CreateOnly) {
            // Without a live block, this handle alone keeps the name. Left open, it would make the
            // older call below find a block where the case wants none.
            modern.Close();
            Quarn::Shm specified;
            const int nAnswer = c.mode == OpenMode::OpenOnly
                                    ? specified.Open(name.c_str(), 0)
                                    : specified.Create(8192, name.c_str(), 0, 0);
            EXPECT_EQ(nAnswer, c.nError == 0 ? 1 : 0);
        }
    }
}

// Each refusal must carry its own error code and leave the object closed, while the older Create
// may accept the same input.
TEST(ShmModeTest, SizesNamesAndStatesThatAreRefused) {
    const std::uint64_t k4GiB = std::uint64_t{1} << 32;
    struct Case {
        const char* pszWhat;
        std::uint64_t nSize;
        std::wstring name;
        OpenMode mode;
        int nError;
        int nSpecified;  // the specified Create of the same size and name: 0 or 1
    };
    // The explicit length 3 keeps the null character and the "b" inside the string. Passed as a
    // plain pointer, the same name ends after "a", which is why the older form accepts it.
    const Case cases[] = {
        {"size 0", 0, UniqueName(L"zero"), OpenMode::OpenOrCreate, EINVAL, 0},
        {"size 0, unnamed", 0, L"", OpenMode::CreateOnly, EINVAL, 0},
        {"4 GiB", k4GiB, UniqueName(L"big"), OpenMode::OpenOrCreate, EFBIG, 0},
        {"4 GiB, unnamed", k4GiB, L"", OpenMode::OpenOrCreate, EFBIG, 0},
        {"opening no name", 4096, L"", OpenMode::OpenOnly, EINVAL, 1},
        {"a null character", 4096, std::wstring(L"a\0b", 3), OpenMode::OpenOrCreate, EINVAL, 1},
    };
    for (const Case& c : cases) {
        Quarn::Shm shm;
        const Quarn::Expected<void> result =
            shm.Create(static_cast<std::size_t>(c.nSize), c.name, c.mode);
        ASSERT_FALSE(result) << c.pszWhat;
        EXPECT_EQ(result.error().code, c.nError) << c.pszWhat;
        EXPECT_EQ(shm.IsOpened(), 0) << c.pszWhat;
        // The specified form cuts the name at its null character and knows no open-only mode.
        EXPECT_EQ(Quarn::Shm().Create(static_cast<std::int64_t>(c.nSize), c.name.c_str(), 0, 0),
                  c.nSpecified)
            << c.pszWhat;
    }
    Quarn::Shm open;
    ASSERT_TRUE(open.Create(4096, L"", OpenMode::CreateOnly));  // unnamed
    // The name is new and the size is fine, so the refusal can only come from the object already
    // holding a block.
    const Quarn::Expected<void> again =
        open.Create(4096, UniqueName(L"again"), OpenMode::OpenOrCreate);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, EBUSY);
}

// The flags of the mode form, tried on a live block that a writable view outside the loop refills
// and keeps mapped.
TEST(ShmModeTest, ReadOnlyAndZeroFillAsTheSpecifiedCreate) {
    const std::wstring name = UniqueName(L"flags");
    Quarn::Shm writer;
    ASSERT_TRUE(writer.Create(4096, name, OpenMode::CreateOnly));
    std::uint8_t* p = writer.Map();
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x77, 4096);
    struct Case {
        bool bReadOnly;
        bool bZeroFill;
        const char* pszPermissions;
        std::uint8_t nAfter;  // the content afterwards
    };
    const Case cases[] = {
        {true, true, "r--s", 0x77},  // a read-only handle never fills
        {false, false, "rw-s", 0x77},
        {false, true, "rw-s", 0},
    };
    for (const Case& c : cases) {
        // The last case clears part of the block, so the content is set again before each one.
        std::memset(p, 0x77, 4096);
        Quarn::Shm reader;
        // When a block is opened, the 100 does not resize it; it only limits how many bytes a
        // zero-fill clears.
        ASSERT_TRUE(reader.Create(100, name, OpenMode::OpenOnly, c.bReadOnly, c.bZeroFill));
        std::uint8_t* q = reader.Map();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(MappingOf(q).strPermissions, c.pszPermissions);
        EXPECT_TRUE(AllBytesAre(q, 100, c.nAfter));  // only the first 100 bytes are filled
        EXPECT_TRUE(AllBytesAre(q + 100, 4096 - 100, 0x77));
        reader.Unmap(q);
    }
    writer.Unmap(p);
}

}  // namespace
