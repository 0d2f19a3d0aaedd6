// File-system operations: paths, copies, directories, sizes and disk space.

#include "quarn/filesys.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "filefind_wildcard.h"
#include "quarn/filefind.h"
#include "quarn/fileio.h"
#include "regular_file.h"
#include "utf8_view.h"

namespace Quarn {

namespace {

// Every path handed to a system call is converted here, so the calls get UTF-8 bytes while the
// public interface stays wide.
std::string OsPath(const std::wstring& path) {
    return Impl::WideToUtf8(path);
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    // Takes ownership of `fd`. The negative result of a failed open is accepted too, so callers
    // can wrap the open directly and test `get() < 0` afterwards.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Two copies would close the same number twice, and the second close could hit a descriptor
    // opened in the meantime.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Each character is read only after the one before it proved to be a dot, so a short name is not
// read past its NUL. "." and ".." match; ".git" and "..a" do not.
bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The names in the directory `dirFd` that `keep` accepts, dot entries left out. The names are
// collected first, so that deleting them does not disturb the directory stream.
template <class Keep>
bool ListNames(int dirFd, Keep keep, std::vector<std::string>& names) {
    // `closedir` also closes the descriptor under the stream, so the stream gets a duplicate and
    // `dirFd` stays usable for the caller's deletions. A duplicate shares its read position with
    // the original, hence the rewind before reading.
    const int own = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return false;
    }
    DIR* dir = ::fdopendir(own);
    // `fdopendir` takes over the descriptor only on success; after a failure it still has to be
    // closed here.
    if (!dir) {
        ::close(own);
        return false;
    }
    ::rewinddir(dir);
    // `readdir` answers null both at the end and on an error, and only errno tells them apart, so
    // it must be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsDotName(entry->d_name) && keep(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    // `closedir` may change errno, so the outcome of the reading is kept across it.
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

// Declared ahead because it and DeleteContents call each other, one round per directory level.
// Each level keeps one descriptor open until its contents are done.
bool DeleteEntry(int parentFd, const char* name);

// Deletes everything inside the directory `dirFd`; true when all of it went.
bool DeleteContents(int dirFd) {
    std::vector<std::string> names;
    // If listing breaks off midway, the names gathered so far are still deleted, but the answer
    // stays false.
    bool all = ListNames(
        dirFd, [](const char*) { return true; }, names);
    for (const std::string& name : names) {
        // The call stands left of `&&` so that it runs for each name even after a failure; the
        // other way round, the first failure would end the deleting.
        all = DeleteEntry(dirFd, name.c_str()) && all;
    }
    return all;
}

// Deletes `name` in the directory `parentFd`: a directory with everything in it, anything
// else (a symbolic link included) by unlinking it. A directory is entered only through a
// descriptor opened without following a link, so the walk cannot leave the tree.
bool DeleteEntry(int parentFd, const char* name) {
    struct stat info {};
    // The entry itself is examined, so a link to a directory is not taken for a directory: the
    // link is unlinked and its target is left alone.
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(parentFd, name, 0) == 0;
    }
    // The entry may have been replaced since it was examined; the flags make the open fail if it
    // is now a link or a file.
    const Descriptor dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        return false;
    }
    const bool contents = DeleteContents(dir.get());
    // Removal is tried even when some content failed, because an entry that vanished by itself
    // also counts as a failure there. The directory may then go while the answer is still false.
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && contents;
}

// Splits `path` (trailing separators removed) into its directory and its last component.
void SplitLast(std::wstring path, std::wstring& dir, std::wstring& name) {
    // A lone "/" is kept. "/a/b//" gives "/a" and "b", "/b" gives "/" and "b", "b" gives "." and
    // "b", and "/" gives "/" and an empty name.
    while (path.size() > 1 && path.back() == L'/') {
        path.pop_back();
    }
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) {
        dir = L".";
        name = path;
    } else {
        dir = slash == 0 ? L"/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Only the last component is treated as a pattern; the directory part is opened as written, with
// links in it followed. A pattern may match several entries, and directories among them go with
// their contents.
bool Delete(const std::wstring& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::wstring dir;
    std::wstring name;
    SplitLast(path, dir, name);
    // An empty name means the root. None of these names is an entry that could be removed from its
    // parent directory.
    if (name.empty() || name == L"." || name == L"..") {
        errno = EINVAL;
        return false;
    }
    const Descriptor parent(::open(OsPath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        return false;
    }
    const Impl::WildcardPattern pattern(name);
    if (pattern.IsLiteral()) {
        return DeleteEntry(parent.get(), pattern.Literal().c_str());
    }
    std::vector<std::string> names;
    const auto matches = [&pattern](const char* entry) { return pattern.Matches(entry); };
    if (!ListNames(parent.get(), matches, names)) {
        return false;
    }
    // A pattern without a match fails just as a missing literal name does.
    if (names.empty()) {
        errno = ENOENT;
        return false;
    }
    bool all = true;
    for (const std::string& entry : names) {
        all = DeleteEntry(parent.get(), entry.c_str()) && all;
    }
    return all;
}

// Copies from the current position of `from` to that of `to`. The null offsets make
// `copy_file_range` advance both positions, so if it gives up partway, the buffered loop carries
// on exactly where it stopped.
bool CopyData(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) {
            return true;
        }
        if (n > 0) {
            continue;
        }
        // These errors mean that the call cannot serve this pair of files. Others, such as a full
        // disk, are real failures that the buffered loop should not retry.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return false;
        }
        break;  // not offered here: copy through a buffer
    }
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) {
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        // A write may accept fewer bytes than offered: with 65536 read and 4096 written, the next
        // round offers the remaining 61440.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return false;
            }
            done += w;
        }
    }
}

// `createFlags` decides about an existing target: 0 overwrites it, O_EXCL refuses it.
bool Copy(const std::string& from, const std::string& to, int createFlags) {
    const Descriptor source(Impl::OpenRegularFile(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0) {
        return false;
    }
    // Opened without O_TRUNC, because the target must keep its data until it is known to be a
    // different file from the source.
    const Descriptor target(Impl::OpenRegularFile(
        to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | createFlags, info.st_mode & 0777));
    struct stat targetInfo {};
    if (target.get() < 0 || ::fstat(target.get(), &targetInfo) != 0) {
        return false;
    }
    // Device and inode together identify a file, so this also catches hard links and paths that
    // lead through symbolic links.
    if (targetInfo.st_dev == info.st_dev && targetInfo.st_ino == info.st_ino) {
        errno = EINVAL;  // emptying the target would destroy the source
        return false;
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    // The order matters. Writing can clear set-user-ID bits and changes the modification time, so
    // mode and times come after the data. The explicit `fchmod` is needed because the umask
    // narrows the creation mode and an existing target keeps its old one.
    return ::ftruncate(target.get(), 0) == 0 && CopyData(source.get(), target.get()) &&
           ::fchmod(target.get(), info.st_mode & 07777) == 0 &&
           ::futimens(target.get(), times) == 0;
}

// Decodes the octal escapes (\040 for a blank, ...) of a field of /proc/self/mountinfo.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // For "\040" the digits are "040", octal for 32, a blank; `i` skips the digits and the
        // loop steps past the backslash. A backslash without three octal digits after it is copied
        // unchanged.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The match must end at a component boundary: "/mnt/a" is a prefix of "/mnt/a" and "/mnt/a/x" but
// not of "/mnt/ab". The root is handled apart because it already ends in its separator.
bool IsPathPrefix(const std::string& prefix, const std::string& path) {
    if (prefix == "/") {
        return true;
    }
    return path.compare(0, prefix.size(), prefix) == 0 &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}

// The mount point that holds the canonical path `path`: the longest mount point of this
// process's mount table that is a prefix of it.
std::string MountPointOf(const std::string& path) {
    // Stays the answer when the table cannot be read or no longer mount point fits.
    std::string best = "/";
    const std::unique_ptr<FILE, decltype(&std::fclose)> table(
        std::fopen("/proc/self/mountinfo", "re"), &std::fclose);
    if (!table) {
        return best;
    }
    // `getline` allocates this buffer and enlarges it as needed; it is reused for each line and
    // freed once after the loop.
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    while ((length = ::getline(&buffer, &capacity, table.get())) > 0) {
        const std::string line(buffer, static_cast<size_t>(length));
        // Fields: id, parent id, major:minor, root, mount point, ...
        size_t start = 0;
        // Stepping past four blanks leaves `start` at the fifth field: in "25 1 8:1 / /home rw" it
        // ends up at "/home".
        for (int field = 0; field < 4 && start != std::string::npos; ++field) {
            start = line.find(' ', start);
            if (start != std::string::npos) {
                ++start;
            }
        }
        if (start == std::string::npos) {
            continue;
        }
        const std::string mountPoint =
            UnescapeMountField(line.substr(start, line.find(' ', start) - start));
        if (mountPoint.size() > best.size() && IsPathPrefix(mountPoint, path)) {
            best = mountPoint;
        }
    }
    std::free(buffer);
    return best;
}

// The canonical form of the nearest existing ancestor of the absolute path `path` (or of the
// path itself).
std::string NearestExisting(std::string path) {
    // Each round drops one component until `realpath` succeeds. If only "/home/x" exists,
    // "/home/x/new/file" is tried first, then "/home/x/new", then "/home/x". The path shrinks
    // every time, so the loop ends at "/" at the latest.
    for (;;) {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                               &std::free);
        if (real) {
            return real.get();
        }
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.size() <= 1) {
            return "/";
        }
        // When the only slash left is the leading one it is kept, so the next try is "/" and not
        // an empty path.
        path.resize(slash == 0 ? 1 : slash);
    }
}

// Leaves both outputs untouched on failure, so callers clear them first. `f_bfree` includes blocks
// reserved for privileged processes, so `free` can exceed what an ordinary process may write.
bool DiskFigures(const std::wstring& path, unsigned long long& total, unsigned long long& free) {
    struct statvfs info {};
    if (::statvfs(OsPath(path).c_str(), &info) != 0) {
        return false;
    }
    // Block counts are in units of `f_frsize`: 1000 blocks of 4096 bytes make 4096000. The cast
    // keeps the product in 64 bits.
    total = static_cast<unsigned long long>(info.f_blocks) * info.f_frsize;
    free = static_cast<unsigned long long>(info.f_bfree) * info.f_frsize;
    return true;
}

}  // namespace

int FileSys::IsExistFile(const wchar_t* path) {
    if (!path || !*path) {
        return 0;
    }
    if (path[0] != L'/') {
        return 1;
    }
    std::wstring copy(path);
    // One trailing slash is dropped so that the prefixes passed by CreateDirLevel, such as
    // "/a/b/", look up "b" in "/a" and not an empty name.
    if (copy.size() > 1 && copy.back() == L'/') {
        copy.pop_back();
    }
    if (copy == L"/") {
        return 1;
    }
    const size_t slash = copy.rfind(L'/');
    FileFind find;
    return find.FindFirst(copy.substr(0, slash), copy.substr(slash + 1));
}

int FileSys::IsExistFile(const std::wstring& path) {
    return IsExistFile(path.c_str());
}

// `stat` follows links, so a link to a directory counts as one.
int FileSys::IsDirectory(const std::wstring& path) {
    struct stat info {};
    return ::stat(OsPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int FileSys::CreateDir(const std::wstring& path) {
    return ::mkdir(OsPath(path).c_str(), 0777) == 0 ? 1 : 0;
}

// `level` is the index in `path` where the search for separators starts. For "/a/b/c", 0 checks
// "/", "/a/" and "/a/b/", while 3 checks only "/a/b/". The full path is created only when `last`
// is set, so a file path can be passed to make just its parents.
int FileSys::CreateDirLevel(const std::wstring& path, unsigned level, int last) {
    if (path.empty()) {
        return 0;
    }
    if (level >= path.size()) {
        level = 0;
    }
    for (size_t slash = path.find(L'/', level); slash != std::wstring::npos;
         slash = path.find(L'/', slash + 1)) {
        const std::wstring prefix = path.substr(0, slash + 1);
        if (!IsExistFile(prefix) && !CreateDir(prefix)) {
            return 0;
        }
    }
    if (last && !IsExistFile(path) && !CreateDir(path)) {
        return 0;
    }
    // A path that does not exist afterwards counts as done, as does a directory.
    struct stat info {};
    return ::stat(OsPath(path).c_str(), &info) != 0 || S_ISDIR(info.st_mode) ? 1 : 0;
}

int FileSys::DeleteFileW(const std::wstring& path) {
    return Delete(path) ? 1 : 0;
}

int FileSys::DeleteDir(const std::wstring& path) {
    return Delete(path) ? 1 : 0;
}

int FileSys::CopyFileW(const std::wstring& from, const std::wstring& to) {
    return Copy(OsPath(from), OsPath(to), 0) ? 1 : 0;
}

int FileSys::MoveFileW(const std::wstring& from, const std::wstring& to) {
    const std::string source = OsPath(from);
    const std::string target = OsPath(to);
    // The kernel checks for the target and renames in one step, so nothing can appear at the
    // target in between.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 1;
    }
    // EINVAL: the file system cannot refuse to replace, so test for the target first. EXDEV:
    // another file system.
    const int error = errno;
    if (error != EXDEV && error != EINVAL) {
        return 0;
    }
    struct stat info {};
    // `lstat` makes a dangling link at the target count as existing too.
    if (::lstat(target.c_str(), &info) == 0) {
        errno = EEXIST;
        return 0;
    }
    if (error == EINVAL) {
        return ::rename(source.c_str(), target.c_str()) == 0 ? 1 : 0;
    }
    // A file moves to another file system by copy and delete; a directory does not move.
    if (::lstat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = EXDEV;
        return 0;
    }
    // O_EXCL makes the copy fail if the target has appeared since the test above. The source is
    // unlinked only after a complete copy; if that unlink fails, the answer is 0 and both files
    // remain.
    return Copy(source, target, O_EXCL) && ::unlink(source.c_str()) == 0 ? 1 : 0;
}

// Answers a pointer into `path` at the last dot of the last component, dot included: "/a/b.tar.gz"
// gives ".gz". A slash resets the search, so "/a.b/c" gives the empty text at the end. Null comes
// back only for null.
const wchar_t* FileSys::GetFileExt(const wchar_t* path) {
    if (!path) {
        return nullptr;
    }
    const wchar_t* dot = nullptr;
    const wchar_t* p = path;
    for (; *p; ++p) {
        if (*p == L'/') {
            dot = nullptr;
        } else if (*p == L'.') {
            dot = p;
        }
    }
    return dot ? dot : p;
}

// The result points into the buffer of `path` and is valid only while that string lives unchanged.
const wchar_t* FileSys::GetFileExt(const std::wstring& path) {
    return GetFileExt(path.c_str());
}

int FileSys::GetFileExt(const std::wstring& path, std::wstring& ext) {
    ext = GetFileExt(path);
    return ext.empty() ? 0 : 1;
}

int FileSys::GetRootPath(const std::wstring& path, std::wstring& root) {
    if (path.empty() || path[0] != L'/') {
        return 0;
    }
    // The root is appended to whatever `root` holds, so a caller that wants it alone passes an
    // empty string.
    root += Impl::Utf8ToWide(MountPointOf(NearestExisting(OsPath(path))));
    return 1;
}

// The file is opened for reading, so it must be readable, and a FileIo handle elsewhere that
// denies reading makes this fail. `size` is then left unchanged.
int FileSys::GetFileSize(const std::wstring& path, unsigned long long& size) {
    FileIo file;
    if (!file.Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING)) {
        return 0;
    }
    size = file.GetFileSize();
    return 1;
}

int FileSys::GetDiskSize(const std::wstring& path, unsigned long long& total,
                         unsigned long long& used, unsigned long long& free) {
    total = used = free = 0;
    if (!DiskFigures(path, total, free)) {
        return 0;
    }
    used = total - free;
    return 1;
}

int FileSys::GetDiskTotalSize(const std::wstring& path, unsigned long long& total) {
    unsigned long long free = 0;
    total = 0;
    return DiskFigures(path, total, free) ? 1 : 0;
}

int FileSys::GetDiskUsedSize(const std::wstring& path, unsigned long long& used) {
    unsigned long long total = 0;
    unsigned long long free = 0;
    used = 0;
    if (!DiskFigures(path, total, free)) {
        return 0;
    }
    used = total - free;
    return 1;
}

// Asks about the mount point and not about `path` itself, so an absolute path that does not exist
// yet still gets an answer. The total, used and combined queries pass their path straight to
// `statvfs` and need it to exist.
int FileSys::GetDiskFreeSize(const std::wstring& path, unsigned long long& free) {
    free = 0;
    std::wstring root;
    unsigned long long total = 0;
    if (!GetRootPath(path, root)) {
        return 0;
    }
    if (!DiskFigures(root, total, free)) {
        free = 0;
        return 0;
    }
    return 1;
}

}  // namespace Quarn
