// The debug log: run directories, the shared ring of log files and the line format.

#include "quarn/debug.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert_os.h"
#include "fileio_regular.h"
#include "quarn/fileio.h"
#include "quarn/filesys.h"
#include "quarn/lock.h"
#include "quarn/time.h"
#include "shm_named.h"
#include "trace_format.h"
#include "trace_write.h"

namespace Quarn {

namespace {

constexpr const wchar_t* kMutexName = L"## Quarn Debug Log ##";
constexpr const wchar_t* kSharedName = L"## Quarn Debug Log ## shared";
// How long a process trusts that its open log file, while it still has a name, is the one its
// path names when no other process of the log changed the files: this bounds how long lines go
// into a file that someone renamed or moved away. (A file deleted or replaced by another is seen
// at the next line.)
constexpr std::chrono::milliseconds kPathCheckInterval{20};
constexpr unsigned long long kMaxFileSize = 20971520;  // 20 MiB
constexpr int kFileCount = 5;
constexpr int kRunCount = 11;  // run directories 0 .. 10

// What the processes of the log share beside the named mutex, guarded by it: a generation that
// every process moves on whenever a log path may come to name another file (it rotated the runs
// or moved the ring on). A process that finds it unchanged since it last looked up its path still
// has the right file open and needs no look-up.
struct SharedLog {
    std::atomic<uint64_t> generation{0};
};

// Process-wide state, created on first use and kept until the process ends (never destroyed, so
// that threads may log during exit).
struct LogState {
    Cs openLock;  // guards the opening of the mutex and of the shared part
    std::atomic<bool> opened{false};
    Impl::NamedSegment segment;
    SharedLog* shared = nullptr;  // null when the segment cannot be had: look up always
    Mutex mutex;                  // the named mutex; guards everything below
    std::wstring dir;             // this process's run directory; empty before the set-up
    int ringFd = -1;    // the ring file of the log root; -1: the process keeps its own index
    int fileIndex = 0;  // 0 .. 4, as last read from or written to the ring file
    std::wstring paths[kFileCount];       // the five log files of the run directory
    std::string systemPaths[kFileCount];  // the same as the system takes them
    FileIo file;        // the current log file, kept open between lines (its sharing record)
    int appendFd = -1;  // the same file opened for appending: the lines go through it
    dev_t device = 0;   // identity of the file behind appendFd
    ino_t inode = 0;
    uint64_t generation = 0;  // the shared generation at the last look-up of the path
    std::chrono::steady_clock::time_point lookedUp;  // when that was
};

LogState& State();

// Closes both descriptors of the current log file.
void CloseLogFile(LogState& state) {
    state.file.Close();
    if (state.appendFd >= 0)
        ::close(state.appendFd);
    state.appendFd = -1;
}

// The child of a fork opens the log file afresh on its next line instead of going on with the
// parent's open file: processes sharing one open file share its position, and the kernel then
// makes their writes wait for each other.
void CloseFileInChild() {
    CloseLogFile(State());
}

LogState& State() {
    static LogState* const state = [] {
        pthread_atfork(nullptr, nullptr, CloseFileInChild);
        return new LogState;
    }();
    return *state;
}

// Opens the named mutex and the shared part, once per process.
bool OpenMutex(LogState& state) {
    if (state.opened.load(std::memory_order_acquire))
        return true;
    CsLocker lock(state.openLock);
    if (state.opened.load(std::memory_order_relaxed))
        return true;  // another thread opened both meanwhile
    if (!state.mutex.Create(kMutexName) && !state.mutex.Open(kMutexName))
        return false;
    state.shared = static_cast<SharedLog*>(
        state.segment.Open(kSharedName, Impl::kDebugLogKind, sizeof(SharedLog), true,
                           [](void* at) { new (at) SharedLog; }));
    state.opened.store(true, std::memory_order_release);
    return true;
}

std::wstring TempPath() {
    const char* tmp = std::getenv("TMPDIR");
    std::wstring path = Impl::Utf8ToWide(tmp && *tmp ? tmp : "/tmp");
    if (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

// Makes sure that `root` is a directory of this user that nobody else can enter: creates it
// (mode 0700) when missing, and accepts an existing one only when it is a real directory owned
// by the user, removing group and other permissions. `existed` tells which case it was.
bool PrivateRoot(const std::wstring& root, bool& existed) {
    const std::string path = Impl::WideToUtf8(root);
    existed = true;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        existed = false;
        if (::mkdir(path.c_str(), 0700) != 0 || ::lstat(path.c_str(), &info) != 0)
            return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(path.c_str(), info.st_mode & 0700) == 0;
}

std::wstring RunDir(const std::wstring& root, int n) {
    return root + L"/" + std::to_wstring(n);
}

// Tells the other processes that a log path may now name another file.
void MoveGenerationOn(LogState& state) {
    if (state.shared)
        state.shared->generation.fetch_add(1, std::memory_order_relaxed);
}

// The position in the ring of run 0 is shared by every process logging under the log root: the
// ring file (root/QuarnDebugRing.txt) holds the number of the current log file, "1" to "5", read
// and written under the named mutex. So all processes append to the same file, the one that finds
// it full moves the ring on for all, and nobody deletes a file that another still appends to.
// The file is read again only when the path is looked up again: every change of it moves the
// shared generation on.
void OpenRingFile(LogState& state, const std::wstring& root) {
    const std::string path = Impl::WideToUtf8(root + L"/QuarnDebugRing.txt");
    state.ringFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Takes the current file of the ring from the ring file; without a readable one the process
// keeps its own.
void FollowRing(LogState& state) {
    char number = 0;
    if (state.ringFd >= 0 && ::pread(state.ringFd, &number, 1, 0) == 1 && number >= '1' &&
        number < '1' + kFileCount) {
        state.fileIndex = number - '1';
    }
}

// Makes `index` the current file of the ring, for every process of the log root.
void MoveRingTo(LogState& state, int index) {
    state.fileIndex = index;
    const char number = static_cast<char>('1' + index);
    if (state.ringFd >= 0 && ::pwrite(state.ringFd, &number, 1, 0) != 1) {
        // A ring file that cannot be written any more no longer tells the truth.
        ::close(state.ringFd);
        state.ringFd = -1;
    }
    MoveGenerationOn(state);
}

// The set-up of the first line of a process: rotate the runs and start an empty run 0.
bool SetUpRunDirectory(LogState& state) {
    const std::wstring root = TempPath() + L"/QuarnDebug";
    bool existed = false;
    if (!PrivateRoot(root, existed))
        return false;
    OpenRingFile(state, root);
    if (existed) {
        for (int n = kRunCount - 1; n >= 0; --n) {
            FileSys::DeleteDir(RunDir(root, n));
            if (n > 0)
                FileSys::MoveFileW(RunDir(root, n - 1), RunDir(root, n));
        }
    }
    state.dir = RunDir(root, 0);
    FileSys::DeleteDir(state.dir);
    FileSys::CreateDir(state.dir);
    MoveRingTo(state, 0);  // processes already logging go on in file 1 of the new run as well
    for (int i = 0; i < kFileCount; ++i) {
        state.paths[i] = state.dir + L"/QuarnDebugLog" + std::to_wstring(i + 1) + L".txt";
        state.systemPaths[i] = Impl::WideToUtf8(state.paths[i]);
    }
    return true;
}

// Opens the log file for reading and writing, sharing both; a missing file is first created
// without sharing. The handle that stays open is always the shared one, so that the other
// processes can open the file while this one keeps it. Then opens the file once more for
// appending (only a regular file, as `FileIo` does: a FIFO put at the path in the meantime would
// block a writer for good) and takes its identity and size from that descriptor.
bool OpenLogFile(LogState& state, unsigned long long& size) {
    const std::wstring& path = state.paths[state.fileIndex];
    const auto openShared = [&] {
        return state.file.Open(path, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    };
    if (!openShared()) {
        if (!state.file.Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS))
            return false;
        state.file.Close();
        if (!openShared())
            return false;
    }
    state.appendFd = Impl::OpenRegularFile(state.systemPaths[state.fileIndex].c_str(),
                                           O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat info {};
    if (state.appendFd < 0 || ::fstat(state.appendFd, &info) != 0)
        return false;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    size = static_cast<unsigned long long>(info.st_size);
    return true;
}

// Whether the current path may still name the open file. The path is looked up only when the
// shared generation tells that another process may have changed the files (rotated the runs,
// moved the ring on), when there is no shared generation, and at least every kPathCheckInterval
// for changes made from outside the log.
bool PathMayNameOpenFile(LogState& state) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t generation =
        state.shared ? state.shared->generation.load(std::memory_order_relaxed) : 0;
    if (state.shared && generation == state.generation && now - state.lookedUp < kPathCheckInterval)
        return state.appendFd >= 0;
    state.generation = generation;
    state.lookedUp = now;
    FollowRing(state);
    struct stat info {};
    return state.appendFd >= 0 && ::stat(state.systemPaths[state.fileIndex].c_str(), &info) == 0 &&
           info.st_dev == state.device && info.st_ino == state.inode;
}

// The size of the open file, false when it has lost its last name: someone deleted it or put
// another file in its place, and a line written into it would be lost. One query of the open
// descriptor, asking for no time stamp: on kernels with fine-grained file time stamps, a query of
// them makes the next write of the file take one, which costs about as much as the query.
bool OpenFileIsNamed(const LogState& state, unsigned long long& size) {
    struct statx info {};
    constexpr unsigned kMask = STATX_NLINK | STATX_SIZE;
    if (::statx(state.appendFd, "", AT_EMPTY_PATH, kMask, &info) != 0 ||
        (info.stx_mask & kMask) != kMask || info.stx_nlink == 0) {
        return false;
    }
    size = info.stx_size;
    return true;
}

// Makes the file that the current path names the open one and gives its size. The file stays
// open between lines; when it has lost its name or the path names another file or none, the path
// is opened afresh (creating the file), so lines go to the file the path names.
bool OpenCurrentFile(LogState& state, unsigned long long& size) {
    if (PathMayNameOpenFile(state) && OpenFileIsNamed(state, size))
        return true;
    CloseLogFile(state);
    if (OpenLogFile(state, size))
        return true;
    CloseLogFile(state);
    return false;
}

// Appends `size` bytes to the current log file of the ring, all under the named mutex. A current
// file that has reached 20 MiB hands over to the next one of the ring, which is deleted first.
void AppendToLog(const void* bytes, size_t size) {
    LogState& state = State();
    if (!OpenMutex(state))
        return;
    const MutexLocker lock(state.mutex);
    if (state.dir.empty() && !SetUpRunDirectory(state))
        return;
    unsigned long long fileSize = 0;
    bool open = OpenCurrentFile(state, fileSize);
    if (open && fileSize >= kMaxFileSize) {
        CloseLogFile(state);
        MoveRingTo(state, (state.fileIndex + 1) % kFileCount);
        FileSys::DeleteFileW(state.paths[state.fileIndex]);
        open = OpenCurrentFile(state, fileSize);
    }
    if (open)
        Impl::WriteAll(state.appendFd, static_cast<const char*>(bytes), size);
}

// Appends `value` in decimal, right-aligned in at least `width` characters.
template <class Ch>
void AppendDecimal(std::basic_string<Ch>& line, long long value, size_t width) {
    char digits[24];
    const char* const begin = digits;
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto count = static_cast<size_t>(end - begin);
    if (count < width)
        line.append(width - count, Ch(' '));
    line.append(begin, end);
}

// Appends the prefix of a line as the format "Lv%d:%I64d %-30s(%5d) " gives it (a null source
// file prints as "(null)"), composed directly: it is the same for every line, so it does not go
// through the printf engine.
template <class Ch>
void AppendPrefix(std::basic_string<Ch>& line, unsigned int nLevel, const Ch* pszFile,
                  unsigned int nLine) {
    static constexpr Ch kNull[] = {'(', 'n', 'u', 'l', 'l', ')', '\0'};
    static constexpr size_t kFileWidth = 30;
    static constexpr size_t kLineWidth = 5;
    const std::basic_string_view<Ch> file(pszFile ? pszFile : kNull);
    line.push_back(Ch('L'));
    line.push_back(Ch('v'));
    AppendDecimal(line, static_cast<int>(nLevel), 0);
    line.push_back(Ch(':'));
    AppendDecimal(line, GetCurTime(), 0);
    line.push_back(Ch(' '));
    line.append(file);
    if (file.size() < kFileWidth)
        line.append(kFileWidth - file.size(), Ch(' '));
    line.push_back(Ch('('));
    AppendDecimal(line, static_cast<int>(nLine), kLineWidth);
    line.push_back(Ch(')'));
    line.push_back(Ch(' '));
}

// Composes prefix and message; false when the message cannot be formatted.
template <class Ch>
bool ComposeLine(std::basic_string<Ch>& line, unsigned int nLevel, const Ch* pszFile,
                 unsigned int nLine, const Ch* pszFormat, va_list args) {
    if (!pszFormat)
        return false;
    AppendPrefix(line, nLevel, pszFile, nLine);
    if (!Impl::AppendFormatV(line, pszFormat, args))
        return false;
    if (!line.empty() && line.back() == Ch('\n')) {
        line.back() = Ch('\r');
        line.push_back(Ch('\n'));
    }
    return true;
}

// UTF-16LE bytes of a wide (UTF-32) line; a value above U+10FFFF becomes U+FFFD.
std::string Utf16LittleEndian(const std::wstring& line) {
    std::string bytes;
    bytes.reserve(line.size() * 2);
    auto unit = [&bytes](unsigned u) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    };
    for (wchar_t w : line) {
        auto c = static_cast<unsigned>(w);
        if (c > 0x10FFFF)
            c = 0xFFFD;
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

}  // namespace

void OutputDebugLogA(unsigned int nLevel, const char* pszFile, unsigned int nLine,
                     const char* pszFormat, ...) {
    std::string line;
    va_list args;
    va_start(args, pszFormat);
    const bool composed = ComposeLine(line, nLevel, pszFile, nLine, pszFormat, args);
    va_end(args);
    if (composed)
        AppendToLog(line.data(), line.size());
}

void OutputDebugLogW(unsigned int nLevel, const wchar_t* pszFile, unsigned int nLine,
                     const wchar_t* pszFormat, ...) {
    std::wstring line;
    va_list args;
    va_start(args, pszFormat);
    const bool composed = ComposeLine(line, nLevel, pszFile, nLine, pszFormat, args);
    va_end(args);
    if (!composed)
        return;
    const std::string bytes = Utf16LittleEndian(line);
    AppendToLog(bytes.data(), bytes.size());
}

}  // namespace Quarn
