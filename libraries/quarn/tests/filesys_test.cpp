// Tests of the file-system operations.

#include "quarn/filesys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "fifo.h"
#include "scratch_dir.h"

namespace {

using Quarn::FileSys;
using QuarnTest::ReadFile;
using QuarnTest::ScratchDir;
using QuarnTest::WriteFile;

// lstat looks at the entry itself, so a link counts as present even when its target is gone. With
// stat, a dangling link that a deletion left behind would look removed. Any lstat failure counts
// as absent.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(FileSysTest, ExistenceRules) {
    ScratchDir dir;
    WriteFile(dir / "file.txt", "");
    ::mkdir((dir / "sub").c_str(), 0700);
    // Only absolute paths are looked up on disk; a non-empty relative one is answered 1 unseen. A
    // trailing slash is accepted, and a wildcard asks whether at least one entry matches.
    const std::pair<std::wstring, int> cases[] = {
        {L"", 0},
        {L"readme.txt", 1},  // relative paths count as existing
        {L"x", 1},
        {L"/", 1},
        {dir.Wide("file.txt"), 1},
        {dir.Wide("sub/"), 1},
        {dir.Wide("sub"), 1},
        {dir.Wide("missing"), 0},
        {dir.Wide("sub/missing"), 0},
        {dir.Wide("*.txt"), 1},
        {dir.Wide("*.none"), 0},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(FileSys::IsExistFile(path), expected) << "path " << path;
        // The overload for a C string has to give the same answers as the one for std::wstring.
        EXPECT_EQ(FileSys::IsExistFile(path.c_str()), expected) << "path " << path;
    }
    EXPECT_EQ(FileSys::IsExistFile(static_cast<const wchar_t*>(nullptr)), 0);
    EXPECT_EQ(FileSys::IsDirectory(dir.Wide("sub")), 1);
    EXPECT_EQ(FileSys::IsDirectory(dir.Wide("file.txt")), 0);
    EXPECT_EQ(FileSys::IsDirectory(dir.Wide("missing")), 0);
}

TEST(FileSysTest, CreateDirLevelCreatesTheChain) {
    ScratchDir dir;
    // With 1 as the third argument the last component is created as a directory too. With 0, as in
    // the next call, it is left alone, which suits a path that ends in a file name.
    EXPECT_EQ(FileSys::CreateDirLevel(dir.Wide("a/b/c"), 0, 1), 1);
    EXPECT_EQ(FileSys::IsDirectory(dir.Wide("a/b/c")), 1);
    EXPECT_EQ(FileSys::CreateDirLevel(dir.Wide("x/y/file.txt"), 0, 0), 1)
        << "a missing last component counts as done";
    EXPECT_EQ(FileSys::IsDirectory(dir.Wide("x/y")), 1);
    EXPECT_FALSE(Exists(dir / "x/y/file.txt"));
    EXPECT_EQ(FileSys::CreateDirLevel(dir.Wide("a/b/c"), 1000, 1), 1) << "level past the end";
    WriteFile(dir / "plain", "");
    // An existing plain file as the last component is a failure, whereas an existing directory
    // there counts as success.
    EXPECT_EQ(FileSys::CreateDirLevel(dir.Wide("plain"), 0, 1), 0) << "names an existing file";
    EXPECT_EQ(FileSys::CreateDirLevel(dir.Wide("plain/sub/deeper"), 0, 1), 0)
        << "a creation under a file fails";
    EXPECT_EQ(FileSys::CreateDirLevel(L"", 0, 1), 0);
    EXPECT_EQ(FileSys::CreateDir(dir.Wide("one")), 1);
    // CreateDir reports a directory that is already there as a failure, unlike CreateDirLevel,
    // which accepts the existing a/b/c above.
    EXPECT_EQ(FileSys::CreateDir(dir.Wide("one")), 0);
}

TEST(FileSysTest, CreateDirLevelTakesRelativePrefixesAsExisting) {
    ScratchDir dir;
    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end; otherwise later tests would run from inside this scratch directory.
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // By the rule that relative paths exist, the prefix rel is skipped and not created, yet the
    // call reports success. The checks here are EXPECT, so a failure still reaches the chdir back.
    EXPECT_EQ(FileSys::CreateDirLevel(L"rel/sub", 0, 0), 1);
    EXPECT_FALSE(Exists(dir / "rel"));
    ASSERT_EQ(::chdir(saved), 0);
}

TEST(FileSysTest, DeleteRemovesATreeInOneCall) {
    ScratchDir dir;
    ASSERT_EQ(FileSys::CreateDirLevel(dir.Wide("tree/a/b"), 0, 1), 1);
    WriteFile(dir / "tree/top.txt", "1");
    WriteFile(dir / "tree/a/b/deep.txt", "2");
    ::chmod((dir / "tree/a/b/deep.txt").c_str(), 0400);
    // The trailing slash is accepted, and the read-only file inside is no obstacle: unlinking
    // needs write permission on the directory, not on the file.
    EXPECT_EQ(FileSys::DeleteDir(dir.Wide("tree/")), 1);
    EXPECT_FALSE(Exists(dir / "tree"));
    WriteFile(dir / "single", "");
    EXPECT_EQ(FileSys::DeleteFileW(dir.Wide("single")), 1);
    EXPECT_FALSE(Exists(dir / "single"));
    EXPECT_EQ(FileSys::DeleteFileW(dir.Wide("single")), 0) << "already gone";
    EXPECT_EQ(FileSys::DeleteDir(L""), 0);
    // The root is refused with EINVAL. errno is read straight after this call, before another one
    // can change it.
    EXPECT_EQ(FileSys::DeleteDir(L"/"), 0);
    EXPECT_EQ(errno, EINVAL);
    // This path names the parent of the scratch directory; accepting it would delete far more than
    // the test made.
    EXPECT_EQ(FileSys::DeleteDir(dir.Wide("..")), 0);
    EXPECT_TRUE(Exists(dir.Path()));
}

TEST(FileSysTest, DeleteWithWildcardsTakesEveryMatch) {
    ScratchDir dir;
    WriteFile(dir / "a.log", "");
    WriteFile(dir / "b.log", "");
    WriteFile(dir / "keep.txt", "");
    ::mkdir((dir / "c.log").c_str(), 0700);
    WriteFile(dir / "c.log/inner", "");
    // The match c.log is a directory with a file in it, and even DeleteFileW removes it whole.
    // keep.txt shows that nothing beyond the matches goes.
    EXPECT_EQ(FileSys::DeleteFileW(dir.Wide("*.log")), 1);
    EXPECT_FALSE(Exists(dir / "a.log"));
    EXPECT_FALSE(Exists(dir / "b.log"));
    EXPECT_FALSE(Exists(dir / "c.log"));
    EXPECT_TRUE(Exists(dir / "keep.txt"));
    // A wildcard without a match is a failure with ENOENT, not an empty success.
    EXPECT_EQ(FileSys::DeleteFileW(dir.Wide("*.log")), 0) << "nothing left to match";
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileSysTest, DeleteNeverLeavesTheTreeThroughALink) {
    ScratchDir dir;
    ::mkdir((dir / "outside").c_str(), 0700);
    WriteFile(dir / "outside/precious", "keep me");
    ::mkdir((dir / "tree").c_str(), 0700);
    ::mkdir((dir / "tree/sub").c_str(), 0700);
    ::symlink((dir / "outside").c_str(), (dir / "tree/sub/link").c_str());
    ::symlink((dir / "outside/precious").c_str(), (dir / "tree/filelink").c_str());
    ::symlink((dir / "outside").c_str(), (dir / "toplink").c_str());
    ::symlink((dir / "outside").c_str(), (dir / "match.lnk").c_str());

    // The tree holds a link to a directory one level down and a link to a file at its top. Both
    // must be unlinked themselves; following the first would empty outside.
    EXPECT_EQ(FileSys::DeleteDir(dir.Wide("tree")), 1);
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_EQ(FileSys::DeleteDir(dir.Wide("toplink")), 1) << "a link named itself is unlinked";
    EXPECT_FALSE(Exists(dir / "toplink"));
    EXPECT_EQ(FileSys::DeleteDir(dir.Wide("*.lnk")), 1) << "a link matched by a wildcard";
    EXPECT_FALSE(Exists(dir / "match.lnk"));
    // Checked last, so it covers all the ways a link was met: inside the tree, named directly and
    // matched by a wildcard.
    EXPECT_EQ(ReadFile(dir / "outside/precious"), "keep me");
}

TEST(FileSysTest, CopyReplacesAndKeepsModeAndTimes) {
    ScratchDir dir;
    WriteFile(dir / "src", "new content");
    ::chmod((dir / "src").c_str(), 0640);
    // The access time comes first, the modification time second.
    const timespec times[2] = {{1000000000, 0}, {1100000000, 500}};
    ::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0);
    // 22 characters against the 11 of the new content: if the copy did not shorten the target, the
    // old tail would remain and show up in the comparison.
    WriteFile(dir / "dst", "old and longer content");
    EXPECT_EQ(FileSys::CopyFileW(dir.Wide("src"), dir.Wide("dst")), 1);
    EXPECT_EQ(ReadFile(dir / "dst"), "new content");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "dst").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions, which must be the source's
    // 0640 and not those the old target had.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1100000000);
    // Emptying the target before reading would destroy the source here, so the two being the same
    // file has to be noticed first.
    EXPECT_EQ(FileSys::CopyFileW(dir.Wide("src"), dir.Wide("src")), 0);
    EXPECT_EQ(ReadFile(dir / "src"), "new content") << "a copy onto itself keeps the file";
    EXPECT_EQ(FileSys::CopyFileW(dir.Wide("missing"), dir.Wide("other")), 0);
    EXPECT_EQ(FileSys::CopyFileW(dir.Wide(), dir.Wide("other")), 0);
    // Neither the missing source nor the directory may leave an empty target behind, so the source
    // has to be checked before the target is created.
    EXPECT_FALSE(Exists(dir / "other"));
}

TEST(FileSysTest, MoveRenamesButNeverReplaces) {
    ScratchDir dir;
    WriteFile(dir / "a", "A");
    WriteFile(dir / "b", "B");
    // POSIX rename replaces an existing target silently, so keeping b takes more than a bare
    // rename. Both the EEXIST and the unchanged content are checked.
    EXPECT_EQ(FileSys::MoveFileW(dir.Wide("a"), dir.Wide("b")), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(dir / "b"), "B");
    EXPECT_EQ(FileSys::MoveFileW(dir.Wide("a"), dir.Wide("c")), 1);
    EXPECT_EQ(ReadFile(dir / "c"), "A");
    ::mkdir((dir / "d").c_str(), 0700);
    // Directories are moved by the same call.
    EXPECT_EQ(FileSys::MoveFileW(dir.Wide("d"), dir.Wide("e")), 1);
    EXPECT_EQ(FileSys::IsDirectory(dir.Wide("e")), 1);
    EXPECT_EQ(FileSys::MoveFileW(dir.Wide("missing"), dir.Wide("f")), 0);
}

TEST(FileSysTest, Extensions) {
    // The extension runs from the last dot of the last component and includes the dot. The dot in
    // dir.d therefore does not count, .bashrc is an extension as a whole, and a final dot gives
    // ".".
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/dir.d/name", L""},
        {L"archive.tar.gz", L".gz"},
        {L"/a/b.txt", L".txt"},
        {L".bashrc", L".bashrc"},
        {L"noext", L""},
        {L"trailing.", L"."},
        {L"", L""},
    };
    for (const auto& [path, ext] : cases) {
        EXPECT_STREQ(FileSys::GetFileExt(path), ext) << "path " << path;
        const std::wstring text(path);
        const wchar_t* inside = FileSys::GetFileExt(text);
        // The result points into the caller's own string, at its terminator when there is no
        // extension, so it is valid only as long as that string lives unchanged.
        EXPECT_TRUE(inside >= text.c_str() && inside <= text.c_str() + text.size());
        std::wstring out = L"stale";
        // The result is 1 only for a non-empty extension, and "." counts as one. The output is
        // overwritten in both cases: "stale" must give way to an empty string as well.
        EXPECT_EQ(FileSys::GetFileExt(text, out), *ext ? 1 : 0);
        EXPECT_EQ(out, ext);
    }
    EXPECT_EQ(FileSys::GetFileExt(static_cast<const wchar_t*>(nullptr)), nullptr);
}

TEST(FileSysTest, RootIsTheMountPoint) {
    std::wstring root = L"pre:";
    // /proc is a mount of its own on Linux, which gives a known answer on any machine that runs
    // the test.
    EXPECT_EQ(FileSys::GetRootPath(L"/proc/self/status", root), 1);
    EXPECT_EQ(root, L"pre:/proc") << "appended to what the string held";
    root.clear();
    EXPECT_EQ(FileSys::GetRootPath(L"/proc/no/such/file", root), 1);
    EXPECT_EQ(root, L"/proc") << "a missing path takes its nearest existing ancestor";
    ScratchDir dir;
    root.clear();
    ASSERT_EQ(FileSys::GetRootPath(dir.Wide("missing/deeper"), root), 1);
    struct stat rootInfo {};
    struct stat dirInfo {};
    // Each wide character is narrowed to one char, which is enough for a mount point with an ASCII
    // path.
    ASSERT_EQ(::stat(std::string(root.begin(), root.end()).c_str(), &rootInfo), 0);
    ASSERT_EQ(::stat(dir.Path().c_str(), &dirInfo), 0);
    // Where the scratch directory is mounted is not known in advance, so the device numbers are
    // compared instead of the path.
    EXPECT_EQ(rootInfo.st_dev, dirInfo.st_dev);
    root = L"unchanged";
    // Relative and empty paths fail and must leave the string as it was.
    EXPECT_EQ(FileSys::GetRootPath(L"relative/x", root), 0);
    EXPECT_EQ(FileSys::GetRootPath(L"", root), 0);
    EXPECT_EQ(root, L"unchanged");
}

TEST(FileSysTest, FileSizeThroughFileIo) {
    ScratchDir dir;
    WriteFile(dir / "f", std::string(12345, 'x'));
    // A value that no file here has: after the failed calls below, 7 must still be there, which
    // shows that a failure leaves the output alone.
    unsigned long long size = 7;
    EXPECT_EQ(FileSys::GetFileSize(dir.Wide("f"), size), 1);
    EXPECT_EQ(size, 12345u);
    size = 7;
    EXPECT_EQ(FileSys::GetFileSize(dir.Wide("missing"), size), 0);
    EXPECT_EQ(FileSys::GetFileSize(dir.Wide(), size), 0);
    EXPECT_EQ(size, 7u);
}

TEST(FileSysTest, DiskFigures) {
    ScratchDir dir;
    WriteFile(dir / "f", "x");
    unsigned long long total = 0, used = 0, free = 0;
    ASSERT_EQ(FileSys::GetDiskSize(dir.Wide(), total, used, free), 1);
    EXPECT_GT(total, 0u);
    // All three figures come from one call, so they must add up exactly.
    EXPECT_EQ(used, total - free);
    unsigned long long total2 = 0, used2 = 0, free2 = 0;
    EXPECT_EQ(FileSys::GetDiskTotalSize(dir.Wide(), total2), 1);
    EXPECT_EQ(total2, total);
    EXPECT_EQ(FileSys::GetDiskUsedSize(dir.Wide(), used2), 1);
    // Other programs may use the disk between two calls, so only an upper bound can be checked for
    // the used and free figures; the total is expected to stay equal.
    EXPECT_LE(used2, total);
    EXPECT_EQ(FileSys::GetDiskFreeSize(dir.Wide("f"), free2), 1) << "a file's path is accepted";
    EXPECT_LE(free2, total);
    // Set to non-zero values to show that a failure clears all the outputs. This differs from
    // GetFileSize, which leaves its output untouched.
    total = used = free = 9;
    EXPECT_EQ(FileSys::GetDiskSize(dir.Wide("missing"), total, used, free), 0);
    EXPECT_EQ(total + used + free, 0u);
    free = 9;
    EXPECT_EQ(FileSys::GetDiskFreeSize(L"relative", free), 0);
    EXPECT_EQ(free, 0u);
}

// A FIFO that no process holds open, as the file to measure, the source or the target of a copy:
// each is refused at once (EACCES), nothing is created and the FIFO stays what it was.
TEST(FileSysTest, FifoIsRefusedWithoutWaiting) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_TRUE(QuarnTest::MakeFifo(fifo));
    WriteFile(dir / "data.txt", "data");
    int result = -1;
    int error = 0;
    // Runs one operation on the helper thread and checks its refusal. errno is saved inside the
    // call because each thread has its own. The shared result and error are safe to read
    // afterwards, since the thread has been joined by then.
    const auto expectRefused = [&](const char* what, const std::function<int()>& call) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(QuarnTest::ReturnsWithoutPartner(fifo, [&] {
            result = call();
            error = errno;
        }));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, EACCES);
    };

    unsigned long long size = 77;
    expectRefused("size", [&] { return FileSys::GetFileSize(dir.Wide("fifo"), size); });
    // The output keeps its value, as with the other failures of GetFileSize.
    EXPECT_EQ(size, 77u);
    expectRefused("copy from",
                  [&] { return FileSys::CopyFileW(dir.Wide("fifo"), dir.Wide("copy.txt")); });
    // The source must be refused before the target is created.
    EXPECT_FALSE(FileSys::IsExistFile(dir.Wide("copy.txt")));
    expectRefused("copy to",
                  [&] { return FileSys::CopyFileW(dir.Wide("data.txt"), dir.Wide("fifo")); });
    struct stat info {};
    // lstat after all three calls: a copy that replaced its target would have left a regular file
    // under this name.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
