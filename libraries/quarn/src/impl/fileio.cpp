// The file handle: Windows access, sharing and creation modes on POSIX descriptors.

#include "quarn/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <string>

#include "regular_file.h"
#include "utf8_view.h"

namespace Quarn {

const FileIo::Handle FileIo::InvalidFileIoHandle = -1;

namespace {

// Sharing is recorded with open-file-description locks inside four regions far beyond any real
// file data. A handle marks each region that describes it (its access, what it denies) with a
// one-byte lock; the regions that conflict with its marks are tested for marks of other handles.
// Neighbouring regions are tested as one range, so the common case (read and write access, full
// sharing) costs two locks and one test.
enum ShareRegion { kAccessRead, kAccessWrite, kDenyRead, kDenyWrite, kRegionCount };

constexpr off_t kShareBase = off_t{1} << 62;
constexpr off_t kRegionSize = off_t{1} << 40;

using RegionSet = bool[kRegionCount];

flock LockRecord(short type, off_t start, off_t length) {
    flock record{};
    record.l_type = type;
    record.l_whence = SEEK_SET;
    record.l_start = start;
    record.l_len = length;
    return record;
}

// Calls `f` (first region, region count) for each run of neighbouring regions in `set`; stops
// and answers false as soon as `f` does.
template <class F>
bool ForEachRun(const RegionSet& set, F f) {
    for (int first = 0; first < kRegionCount;) {
        if (!set[first]) {
            ++first;
            continue;
        }
        int end = first + 1;
        while (end < kRegionCount && set[end]) {
            ++end;
        }
        if (!f(first, end - first)) {
            return false;
        }
        first = end;
    }
    return true;
}

// A one-byte slot inside a region. A handle marks with a read lock when it may read and with a
// write lock otherwise (a write-only descriptor cannot take read locks); a write lock must not
// overlap the mark of another handle, so each mark takes its own slot.
off_t NextSlot() {
    static std::atomic<unsigned long long> counter{0};
    const unsigned long long mixed =
        (static_cast<unsigned long long>(::getpid()) << 24) ^ counter.fetch_add(0x9E3779B1);
    return static_cast<off_t>(mixed % static_cast<unsigned long long>(kRegionSize));
}

bool Mark(int fd, bool readable, int first, int count) {
    const short type = readable ? F_RDLCK : F_WRLCK;
    for (int region = first; region < first + count; ++region) {
        bool marked = false;
        for (int attempt = 0; attempt < 64 && !marked; ++attempt) {
            flock record = LockRecord(type, kShareBase + region * kRegionSize + NextSlot(), 1);
            marked = ::fcntl(fd, F_OFD_SETLK, &record) == 0;
            if (!marked && errno != EAGAIN && errno != EACCES) {
                return false;
            }
        }
        if (!marked) {
            return false;
        }
    }
    return true;
}

bool MarkedByOthers(int fd, int first, int count) {
    flock record = LockRecord(F_WRLCK, kShareBase + first * kRegionSize, count * kRegionSize);
    return ::fcntl(fd, F_OFD_GETLK, &record) == 0 && record.l_type != F_UNLCK;
}

// Records the handle's access and share mode and refuses it (EBUSY) when it conflicts with
// another handle. File systems without locks (ENOLCK, EINVAL) do without the emulation.
bool ApplySharing(int fd, unsigned int access, unsigned int share) {
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    if (!read && !write) {
        return true;
    }
    const bool denyRead = (share & FILE_SHARE_READ) == 0;
    const bool denyWrite = (share & FILE_SHARE_WRITE) == 0;
    const RegionSet marks = {read, write, denyRead, denyWrite};
    const RegionSet conflicts = {denyRead, denyWrite, read, write};
    if (!ForEachRun(marks, [&](int first, int count) { return Mark(fd, read, first, count); })) {
        return errno == ENOLCK || errno == EINVAL;
    }
    if (!ForEachRun(conflicts,
                    [&](int first, int count) { return !MarkedByOthers(fd, first, count); })) {
        errno = EBUSY;
        return false;
    }
    return true;
}

int AccessMode(unsigned int access) {
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    if (read && write) {
        return O_RDWR;
    }
    return write ? O_WRONLY : O_RDONLY;
}

// Flags for `open` of a creation mode; -1 for an unknown mode. `truncate` is set when the file
// is to be emptied, which waits until the sharing check has passed.
int CreationFlags(unsigned int creation, bool& truncate) {
    truncate = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    switch (creation) {
        case CREATE_NEW:
            return O_CREAT | O_EXCL;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS:
            return O_CREAT;
        case OPEN_EXISTING:
        case TRUNCATE_EXISTING:
            return 0;
        default:
            return -1;
    }
}

// Empties the file behind `fd`. A read-only descriptor cannot be cut, so the file is opened
// once more for writing through the descriptor itself (same inode, same permission check as
// O_TRUNC).
bool Empty(int fd, bool writable) {
    if (writable) {
        return ::ftruncate(fd, 0) == 0;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int writer = ::open(self.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (writer < 0) {
        return false;
    }
    ::close(writer);
    return true;
}

int OpenDescriptor(const std::wstring& path, unsigned int access, unsigned int share,
                   unsigned int creation) {
    bool truncate = false;
    const int flags = CreationFlags(creation, truncate);
    const bool write = (access & GENERIC_WRITE) != 0;
    if (flags < 0) {
        errno = EINVAL;
        return -1;
    }
    if (creation == TRUNCATE_EXISTING && !write) {
        errno = EACCES;
        return -1;
    }
    const int fd = Impl::OpenRegularFile(Impl::WideToUtf8(path).c_str(),
                                         flags | AccessMode(access) | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    bool good = ApplySharing(fd, access, share);
    good = good && (!truncate || Empty(fd, write));
    if (!good) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

FileIo::FileIo() : m_nInvalidPos(~0ULL), m_hFile(InvalidFileIoHandle) {}

FileIo::~FileIo() {
    FileIo::Close();
}

int FileIo::Open(const std::wstring& path, unsigned int access, unsigned int share,
                 unsigned int creation) {
    Close();
    m_strPath = path;
    m_hFile = OpenDescriptor(path, access, share, creation);
    return m_hFile != InvalidFileIoHandle ? 1 : 0;
}

int FileIo::IsOpened() {
    return m_hFile != InvalidFileIoHandle ? 1 : 0;
}

void FileIo::GetPath(std::wstring& path) {
    path = m_strPath;
}

const wchar_t* FileIo::GetPath() {
    return m_strPath.c_str();
}

void FileIo::Close() {
    if (m_hFile != InvalidFileIoHandle) {
        ::close(m_hFile);
        m_hFile = InvalidFileIoHandle;
    }
    m_strPath.clear();
}

unsigned int FileIo::Read(void* buf, unsigned int size) {
    if (!IsOpened()) {
        return 0;
    }
    auto* p = static_cast<char*>(buf);
    unsigned int done = 0;
    while (done < size) {
        const ssize_t n = ::read(m_hFile, p + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return 0;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<unsigned int>(n);
    }
    return done;
}

unsigned int FileIo::Write(const void* buf, unsigned int size) {
    if (!IsOpened()) {
        return 0;
    }
    const auto* p = static_cast<const char*>(buf);
    unsigned int done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_hFile, p + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        done += static_cast<unsigned int>(n);
    }
    return done;
}

int FileIo::Flush() {
    if (!IsOpened()) {
        return 0;
    }
    return ::fsync(m_hFile) == 0 ? 1 : 0;
}

int FileIo::SetEndOfFile() {
    if (!IsOpened()) {
        return 0;
    }
    const off_t position = ::lseek(m_hFile, 0, SEEK_CUR);
    return position >= 0 && ::ftruncate(m_hFile, position) == 0 ? 1 : 0;
}

unsigned long long FileIo::SeekToBegin() {
    return Seek(0, FILE_BEGIN);
}

unsigned long long FileIo::SeekFromBegin(long long offset) {
    return Seek(offset, FILE_BEGIN);
}

unsigned long long FileIo::Seek(long long offset, unsigned int origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!IsOpened()) {
        return m_nInvalidPos;
    }
    if (origin > FILE_END) {
        errno = EINVAL;
        return m_nInvalidPos;
    }
    const off_t position = ::lseek(m_hFile, offset, kWhence[origin]);
    return position >= 0 ? static_cast<unsigned long long>(position) : m_nInvalidPos;
}

unsigned long long FileIo::SeekToEnd() {
    return Seek(0, FILE_END);
}

unsigned long long FileIo::SeekFromEnd(long long offset) {
    // -LLONG_MIN does not exist; no file is that large anyway.
    if (offset == std::numeric_limits<long long>::min()) {
        return m_nInvalidPos;
    }
    return Seek(-offset, FILE_END);
}

unsigned long long FileIo::Tell() {
    if (!IsOpened()) {
        return 0;
    }
    const off_t position = ::lseek(m_hFile, 0, SEEK_CUR);
    return position >= 0 ? static_cast<unsigned long long>(position) : m_nInvalidPos;
}

unsigned long long FileIo::GetFileSize() {
    if (!IsOpened()) {
        return 0;
    }
    struct stat info {};
    return ::fstat(m_hFile, &info) == 0 ? static_cast<unsigned long long>(info.st_size) : 0;
}

int FileIo::SetFileSize(long long size) {
    if (!IsOpened()) {
        return 0;
    }
    if (Seek(size, FILE_BEGIN) == m_nInvalidPos) {
        return 0;
    }
    return SetEndOfFile();
}

}  // namespace Quarn
