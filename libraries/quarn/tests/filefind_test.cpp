// Tests of the directory search.

#include "quarn/filefind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

using Quarn::FileFind;
using QuarnTest::ScratchDir;
using QuarnTest::WriteFile;

// Every name that a search delivers, FindFirst's and FindNext's.
std::set<std::wstring> Names(const std::wstring& dir, const std::wstring& pattern) {
    // A set, so the comparisons don't depend on the order in which the directory lists its
    // entries.
    std::set<std::wstring> names;
    FileFind find;
    // A search that finds nothing fails here, so a pattern without a match comes out as the empty
    // set.
    if (!find.FindFirst(dir, pattern)) {
        return names;
    }
    // FindFirst already made an entry current, so its name is taken before the first FindNext; a
    // plain while loop would lose it.
    do {
        names.insert(find.GetFileName());
    } while (find.FindNext());
    return names;
}

// One pattern and the complete set of names it must deliver; an empty set means that FindFirst has
// to fail.
struct WildcardCase {
    const wchar_t* pattern;
    std::set<std::wstring> expected;
};

TEST(FileFindTest, WildcardsFollowTheWindowsRules) {
    ScratchDir dir;
    // The last name is the UTF-8 spelling of U+00FC followed by "ml.txt", and it is expected back
    // below as a single wide character. The escape \xbc ends by itself, because m is not a
    // hexadecimal digit.
    const char* files[] = {"a.txt", "b.c.txt", "x.txt.bak", "noext",  "abc",   "ac",
                           "a.c",   "README",  ".hidden",   "tar.gz", "name.", "\xc3\xbcml.txt"};
    for (const char* name : files) {
        WriteFile(dir / name, "");
    }
    const std::set<std::wstring> all = {L"a.txt",   L"b.c.txt", L"x.txt.bak", L"noext",
                                        L"abc",     L"ac",      L"a.c",       L"README",
                                        L".hidden", L"tar.gz",  L"name.",     L"\u00fcml.txt"};
    const WildcardCase cases[] = {
        {L"*", all},
        {L"*.*", all},
        {L"", all},
        {L"*.txt", {L"a.txt", L"b.c.txt", L"\u00fcml.txt"}},
        {L"*.", {L"noext", L"abc", L"ac", L"README", L"name."}},
        {L"a?c", {L"abc"}},
        {L"a??", {L"abc", L"ac"}},
        {L"??.txt", {L"a.txt"}},
        {L"?ml.txt", {L"\u00fcml.txt"}},
        {L"*.gz", {L"tar.gz"}},
        {L"*c", {L"abc", L"ac", L"a.c"}},
        {L".*", {L".hidden"}},
        {L"*t*", {L"a.txt", L"b.c.txt", L"x.txt.bak", L"noext", L"tar.gz", L"\u00fcml.txt"}},
        {L"*.t*", {L"a.txt", L"b.c.txt", L"x.txt.bak", L"\u00fcml.txt"}},
        {L"a.*", {L"a.txt", L"a.c"}},
        {L"README", {L"README"}},
        {L"readme", {}},
        {L"x.txt.bak", {L"x.txt.bak"}},
        {L"missing", {}},
        {L"*.doc", {}},
    };
    for (const WildcardCase& c : cases) {
        EXPECT_EQ(Names(dir.Wide(), c.pattern), c.expected) << "pattern \"" << c.pattern << '"';
    }
}

TEST(FileFindTest, PatternMayNameASubdirectory) {
    ScratchDir dir;
    ::mkdir((dir / "sub").c_str(), 0700);
    WriteFile(dir / "sub/in.txt", "");
    WriteFile(dir / "out.txt", "");
    EXPECT_EQ(Names(dir.Wide(), L"sub/*.txt"), std::set<std::wstring>{L"in.txt"});
    EXPECT_EQ(Names(dir.Wide() + L"/", L"*.txt"), std::set<std::wstring>{L"out.txt"})
        << "a doubled separator is harmless";
}

TEST(FileFindTest, DotEntriesComeFirstAndAreSkippedByFindFirstOnly) {
    ScratchDir dir;
    FileFind find;
    // With files present, "*" delivers no dot entries, as the wildcard test shows. Here nothing
    // else exists, so FindFirst succeeds with ".." as the entry it ended on.
    ASSERT_EQ(find.FindFirst(dir.Wide(), L"*"), 1) << "an empty directory still has its dots";
    EXPECT_STREQ(find.GetFileName(), L"..");
    EXPECT_EQ(find.GetFileType(), FileFind::FileTypeDirectory);
    EXPECT_EQ(find.FindNext(), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_STREQ(find.GetFileName(), L"..") << "the last entry stays current";
}

TEST(FileFindTest, OneSearchAtATimeAndNoEntryAfterClose) {
    ScratchDir dir;
    WriteFile(dir / "one", "12345");
    WriteFile(dir / "two", "");
    FileFind find;
    ASSERT_EQ(find.FindFirst(dir.Wide(), L"one"), 1);
    // A second FindFirst is refused while a search is open, and the current entry must survive the
    // refusal: still "one", with the 5 bytes of "12345".
    EXPECT_EQ(find.FindFirst(dir.Wide(), L"two"), 0);
    EXPECT_STREQ(find.GetFileName(), L"one");
    EXPECT_EQ(find.GetFileSize(), 5u);
    // After FindClose the getters answer with null, zero or FileTypeNone instead of the old
    // entry's data.
    find.FindClose();
    EXPECT_EQ(find.GetFileName(), nullptr);
    EXPECT_EQ(find.GetFileSize(), 0u);
    EXPECT_EQ(find.GetFileType(), FileFind::FileTypeNone);
    EXPECT_EQ(find.GetFileLastWriteTime(), 0);
    EXPECT_EQ(find.FindNext(), 0);
    EXPECT_EQ(find.FindFirst(dir.Wide(), L"two"), 1) << "a new search after FindClose";
    EXPECT_EQ(find.GetMaxFileNameSize(), 520u);
}

TEST(FileFindTest, MissingDirectoryOrNoMatchFails) {
    ScratchDir dir;
    // The constructor starts the search but has no result to return, so a null name is the sign of
    // its failure.
    FileFind find(dir.Wide("absent"), L"*");
    EXPECT_EQ(find.GetFileName(), nullptr);
    EXPECT_EQ(find.FindFirst(dir.Wide("absent"), L"*"), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(find.FindFirst(dir.Wide(), L"*.none"), 0);
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileFindTest, KindsOfEntry) {
    ScratchDir dir;
    WriteFile(dir / "plain", "");
    WriteFile(dir / "locked", "");
    ::chmod((dir / "locked").c_str(), 0444);
    WriteFile(dir / ".dotfile", "");
    ::mkdir((dir / "folder").c_str(), 0700);
    ::mkfifo((dir / "pipe").c_str(), 0600);
    ::symlink("folder", (dir / "link").c_str());
    ::symlink("nowhere", (dir / "dangling").c_str());
    ::symlink("loop", (dir / "loop").c_str());
    // FileTypeNormal is left for the plain writable file; read-only, dot-named and special files
    // are FileTypeFile. A link takes the type of its target, so link counts as a directory, while
    // dangling and loop have no target to reach and fall back to FileTypeFile.
    const std::pair<const wchar_t*, FileFind::FileType> cases[] = {
        {L"plain", FileFind::FileTypeNormal},  {L"locked", FileFind::FileTypeFile},
        {L".dotfile", FileFind::FileTypeFile}, {L"folder", FileFind::FileTypeDirectory},
        {L"pipe", FileFind::FileTypeFile},     {L"link", FileFind::FileTypeDirectory},
        {L"dangling", FileFind::FileTypeFile}, {L"loop", FileFind::FileTypeFile},
    };
    for (const auto& [name, type] : cases) {
        // The same entry is examined twice, by its exact name here and through "*" below, and both
        // ways must agree on its type.
        FileFind literal(dir.Wide(), name);
        EXPECT_EQ(literal.GetFileType(), type) << "looked up: " << name;
    }
    FileFind all;
    ASSERT_EQ(all.FindFirst(dir.Wide(), L"*"), 1);
    int seen = 0;
    do {
        for (const auto& [name, type] : cases) {
            if (std::wstring(all.GetFileName()) == name) {
                EXPECT_EQ(all.GetFileType(), type) << "listed: " << name;
                ++seen;
            }
        }
    } while (all.FindNext());
    // Without this count, an entry missing from the listing would go unnoticed, because the checks
    // above run only for names that turn up.
    EXPECT_EQ(seen, 8);
}

TEST(FileFindTest, SizesAndTimes) {
    ScratchDir dir;
    const std::string path = dir / "big";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    // Extending by ftruncate gives a size of 5368709120 bytes, which does not fit in 32 bits,
    // without writing that much data.
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
    ::close(fd);
    // 2001-02-03 04:05:06.7890123 UTC written, 2002-01-01 00:00:00 accessed.
    const timespec times[2] = {{1009843200, 0}, {981173106, 789012300}};
    // utimensat takes the access time first and the modification time second.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    FileFind find(dir.Wide(), L"b*");
    ASSERT_NE(find.GetFileName(), nullptr);
    EXPECT_EQ(find.GetFileSize(), 5ULL << 30);
    // Times count 100 ns steps from 1601, which lies 11644473600 s before 1970: (981173106 +
    // 11644473600) * 10000000 + 7890123 = 126256467067890123.
    EXPECT_EQ(find.GetFileLastWriteTime(), 126256467067890123LL);
    EXPECT_EQ(find.GetFileLastAccessTime(), 126543168000000000LL);
    // utimensat cannot set a creation time, so no exact value can be expected.
    EXPECT_GT(find.GetFileCreationTime(), 0);
}

TEST(FileFindTest, TimesBeyondTheCountSaturate) {
    ScratchDir dir;
    const std::string path = dir / "far";
    WriteFile(path, "");
    // Some file systems (tmpfs, btrfs) keep 64-bit seconds; others clamp to their own range.
    const timespec times[2] = {{-1000000000000000, 0}, {1000000000000000, 0}};
    // 10^15 seconds make 10^22 steps of 100 ns, far above the 9.2 * 10^18 that a long long holds.
    // The result must stop at the limit instead of wrapping round.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat info {};
    // Read back what was really stored; on a clamping file system the limits would not be reached
    // and the expectations below would not apply.
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    if (info.st_mtim.tv_sec != times[1].tv_sec || info.st_atim.tv_sec != times[0].tv_sec) {
        GTEST_SKIP() << "the file system here clamps the times";
    }
    FileFind find(dir.Wide(), L"far");
    EXPECT_EQ(find.GetFileLastWriteTime(), LLONG_MAX);
    EXPECT_EQ(find.GetFileLastAccessTime(), LLONG_MIN);
}

}  // namespace
