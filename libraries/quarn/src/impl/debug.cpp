// The debug log: run directories, the shared ring of log files and the line format.

#include "quarn/debug.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "debug_seam.h"
#include "named_object.h"
#include "quarn/fileio.h"
#include "quarn/filesys.h"
#include "quarn/lock.h"
#include "quarn/time.h"
#include "regular_file.h"
#include "trace_format.h"
#include "trace_write.h"
#include "utf8_view.h"

namespace Quarn {

namespace {

constexpr const wchar_t* kMutexName = L"## Quarn Debug Log ##";
constexpr const wchar_t* kSharedName = L"## Quarn Debug Log ## shared";
constexpr unsigned long long kMaxFileSize = 20971520;  // 20 MiB
constexpr int kFileCount = 5;
constexpr int kRunCount = 11;  // run directories 0 .. 10
constexpr unsigned long long kNoEnd = ~0ULL;
// The room a line is given at once: its prefix (with a source file name of up to some 100
// characters) and the 256 characters that the formatting first gives the message.
constexpr std::size_t kLineRoom = 384;
constexpr std::string_view kNarrowLineEnd = "\r\n";
constexpr std::string_view kWideLineEnd{"\r\0\n\0", 4};  // UTF-16LE

// What the processes of the log share beside the named mutex, guarded by it: a generation that
// every process moves on whenever it rotated the runs or moved the ring on (a process that finds
// it unchanged since it last read the ring file still has the right place in the ring), and the
// file and end of the last line that a process wrote, with whether that line ended a line (the
// next process that finds the file still ending there knows it without reading the file).
struct SharedLog {
    std::atomic<uint64_t> generation{0};
    uint64_t lastDevice = 0;
    uint64_t lastInode = 0;
    uint64_t lastEnd = kNoEnd;
    bool lastEndedLine = false;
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
    int appendFd = -1;  // the file opened for appending: the lines go through it
    dev_t device = 0;   // identity of the file behind appendFd
    ino_t inode = 0;
    std::atomic<int> watchFd{-1};  // an inotify instance watching that file; -1: look up always
    // An epoll instance of watchFd alone, which tells without a read whether it has events; set
    // only while watchFd is. Read without the mutex, before a line waits for it.
    std::atomic<int> readyFd{-1};
    int fileWatch = -1;               // the file's watch in it
    unsigned long long end = kNoEnd;  // where this process's last line in that file ended
    uint64_t generation = 0;          // the shared generation at the last read of the ring file
    bool reported = false;            // an unusable log root was told on standard error
};

LogState& State();

// Closes the watch of the log file's name.
void CloseWatch(LogState& state) {
    for (std::atomic<int>* pFd : {&state.readyFd, &state.watchFd}) {
        const int fd = pFd->exchange(-1);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    state.fileWatch = -1;
}

// Closes both descriptors of the current log file and ends its watch.
void CloseLogFile(LogState& state) {
    state.file.Close();
    if (state.appendFd >= 0) {
        ::close(state.appendFd);
    }
    state.appendFd = -1;
    if (state.fileWatch >= 0) {
        ::inotify_rm_watch(state.watchFd, state.fileWatch);
    }
    state.fileWatch = -1;
    state.end = kNoEnd;
}

// The child of a fork opens the log file afresh on its next line instead of going on with the
// parent's open file: processes sharing one open file share its position, and the kernel then
// makes their writes wait for each other. It also makes a watch of its own: the inotify and epoll
// instances are shared with the parent, whose events the child would take (and whose watch it
// would end).
void CloseFileInChild() {
    LogState& state = State();
    CloseWatch(state);
    CloseLogFile(state);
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
    if (state.opened.load(std::memory_order_acquire)) {
        return true;
    }
    CsLocker lock(state.openLock);
    if (state.opened.load(std::memory_order_relaxed)) {
        return true;  // another thread opened both meanwhile
    }
    if (!state.mutex.Create(kMutexName) && !state.mutex.Open(kMutexName)) {
        return false;
    }
    state.shared = static_cast<SharedLog*>(
        state.segment.Open(kSharedName, Impl::kDebugLogKind, sizeof(SharedLog), true,
                           [](void* at) { new (at) SharedLog; }));
    state.opened.store(true, std::memory_order_release);
    return true;
}

// The log root: QuarnDebug in the user's temporary directory TMPDIR; without one, in the
// temporary directory that all users share, with the user id in its name (QuarnDebug-<uid>), so
// that every user has a root of their own there.
std::wstring LogRoot() {
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !*tmp) {
        return Impl::Utf8ToWide(std::string(Impl::DebugSeam::sharedTempDir) + "/QuarnDebug-" +
                                std::to_string(::geteuid()));
    }
    std::wstring path = Impl::Utf8ToWide(tmp);
    if (path.size() > 1 && path.back() == L'/') {
        path.pop_back();
    }
    return path + L"/QuarnDebug";
}

// Makes sure that `root` is a directory of this user that nobody else can enter: creates it
// (mode 0700) when missing, and accepts an existing one only when it is a real directory owned
// by the user, removing group and other permissions. `existed` tells which case it was. Answers
// what is wrong with the root, empty when it can be used.
std::string PrivateRoot(const std::string& root, bool& existed) {
    existed = true;
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0) {
        existed = false;
        if (::mkdir(root.c_str(), 0700) != 0 || ::lstat(root.c_str(), &info) != 0) {
            return std::string("cannot be created: ") + std::strerror(errno);
        }
    }
    if (S_ISLNK(info.st_mode)) {
        return "is a symbolic link";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "is not a directory";
    }
    if (info.st_uid != ::geteuid()) {
        return "belongs to user " + std::to_string(info.st_uid);
    }
    if ((info.st_mode & 077) != 0 && ::chmod(root.c_str(), info.st_mode & 0700) != 0) {
        return std::string("cannot be closed to other users: ") + std::strerror(errno);
    }
    return {};
}

// Tells once per process, on standard error, that the log root cannot be used and the lines are
// dropped: the log has no caller to answer, and a user whose root another user took would
// otherwise never learn where their lines went.
void ReportUnusableRoot(LogState& state, const std::string& root, const std::string& problem) {
    if (state.reported) {
        return;
    }
    state.reported = true;
    const std::string text = "quarn: debug log lines are dropped: " + root + " " + problem + "\n";
    Impl::WriteAll(STDERR_FILENO, text.data(), text.size());
}

std::wstring RunDir(const std::wstring& root, int n) {
    return root + L"/" + std::to_wstring(n);
}

// Tells the other processes that a log path may now name another file.
void MoveGenerationOn(LogState& state) {
    if (state.shared) {
        state.shared->generation.fetch_add(1, std::memory_order_relaxed);
    }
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
    const std::wstring root = LogRoot();
    bool existed = false;
    const std::string systemRoot = Impl::WideToUtf8(root);
    const std::string problem = PrivateRoot(systemRoot, existed);
    if (!problem.empty()) {
        ReportUnusableRoot(state, systemRoot, problem);
        return false;
    }
    OpenRingFile(state, root);
    if (existed) {
        for (int n = kRunCount - 1; n >= 0; --n) {
            FileSys::DeleteDir(RunDir(root, n));
            if (n > 0) {
                FileSys::MoveFileW(RunDir(root, n - 1), RunDir(root, n));
            }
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

// An epoll instance that tells whether the inotify instance `watchFd` has events; -1 without one.
// Asking it (epoll_wait without waiting) costs less than asking the instance itself (FIONREAD or
// a read).
int OpenReadiness(int watchFd) {
    if (watchFd < 0) {
        return -1;
    }
    const int readyFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    if (readyFd >= 0 && ::epoll_ctl(readyFd, EPOLL_CTL_ADD, watchFd, &event) != 0) {
        ::close(readyFd);
        return -1;
    }
    return readyFd;
}

// Watches the path of the open file: an event tells that the file was renamed, got or lost a
// link or changed its attributes, or that its run directory or the log root was moved or
// deleted. The file's watch is set through the descriptor itself, so it is on the open file even
// when the path was changed meanwhile. Without a watch the path is looked up for every line. The
// watches of directories that the runs moved on stay until those are deleted; an event of one
// only costs a look-up.
void WatchLogFile(LogState& state) {
    int watchFd = state.watchFd.load();
    if (watchFd < 0) {
        watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        state.watchFd.store(watchFd);
        state.readyFd.store(OpenReadiness(watchFd));
    }
    if (state.readyFd.load() < 0) {
        CloseWatch(state);
        return;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(state.appendFd);
    state.fileWatch =
        ::inotify_add_watch(watchFd, self.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB);
    bool watched = state.fileWatch >= 0;
    const std::string dir = Impl::WideToUtf8(state.dir);
    for (const std::string& path : {dir, dir.substr(0, dir.rfind('/'))}) {
        watched = watched && ::inotify_add_watch(
                                 watchFd, path.c_str(),
                                 IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW) >= 0;
    }
    if (!watched) {
        CloseWatch(state);
    }
}

// Opens the current log file once, creating it when missing, for appending and for reading its
// last bytes; the lines go through this descriptor, so no line is lost between a creation and a
// second open by path. Only a regular file is opened, without waiting (a FIFO put at the path
// would block a writer for good). The file is also held by a `FileIo` with read and write access
// and full sharing, opened through that descriptor: another `FileIo` that asks to use the file
// exclusively is refused while this process logs into it, and one that already holds it so makes
// the lines be dropped.
bool OpenLogFile(LogState& state) {
    state.appendFd = Impl::OpenRegularFile(state.systemPaths[state.fileIndex].c_str(),
                                           O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct stat info {};
    if (state.appendFd < 0 || ::fstat(state.appendFd, &info) != 0) {
        return false;
    }
    state.device = info.st_dev;
    state.inode = info.st_ino;
    WatchLogFile(state);
    return state.file.Open(L"/proc/self/fd/" + std::to_wstring(state.appendFd),
                           GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           OPEN_EXISTING);
}

// Takes the current file of the ring from the ring file when another process may have moved the
// ring on (the shared generation moved on, or there is none); true when it did.
bool FollowRingWhenMoved(LogState& state) {
    const uint64_t generation =
        state.shared ? state.shared->generation.load(std::memory_order_relaxed) : 0;
    if (state.shared && generation == state.generation) {
        return false;
    }
    state.generation = generation;
    FollowRing(state);
    return true;
}

// Whether the file's watch has events waiting, or there is no watch to tell: asked before the
// line waits for the named mutex, so that the other processes' lines need not wait for the
// question. A change made before the line has its event waiting then, unless a line of another
// thread has taken it under the mutex, and that line looks the path up before this one can go on.
bool WatchHasEvents(const LogState& state) {
    const int readyFd = state.readyFd.load();
    epoll_event event{};
    return readyFd < 0 || ::epoll_wait(readyFd, &event, 1, 0) != 0;
}

// Takes the events of the file's watch under the mutex, when `waiting` said there were any;
// true when the path is to be looked up again: there were events, or there is no watch.
bool WatchReported(const LogState& state, bool waiting) {
    const int watchFd = state.watchFd.load();
    if (watchFd < 0) {
        return true;
    }
    if (!waiting) {
        return false;
    }
    alignas(inotify_event) char events[4096];
    while (::read(watchFd, events, sizeof events) > 0) {
    }
    return true;
}

// Whether the current path names the open file.
bool PathNamesOpenFile(const LogState& state) {
    struct statx info {};
    return ::statx(AT_FDCWD, state.systemPaths[state.fileIndex].c_str(), 0, STATX_INO, &info) ==
               0 &&
           (info.stx_mask & STATX_INO) != 0 &&
           makedev(info.stx_dev_major, info.stx_dev_minor) == state.device &&
           info.stx_ino == state.inode;
}

// Makes the file that the current path names the open one and gives its size, all under the
// named mutex. The file stays open between lines. The path is looked up again when the ring may
// have moved on or the runs rotated (the shared generation), and when the watch reports that the
// file was renamed, moved away, deleted (also one with another name left) or replaced, or its
// directory moved: so it is let go before a line goes into it, and the path is opened afresh
// (creating the file). The watch's events are sent before the change returns, so a change made
// before the line is always seen; looking the path up for every line would cost about half the
// line. `watchWaiting`: the watch had events when the line began.
bool OpenCurrentFile(LogState& state, bool watchWaiting, unsigned long long& size) {
    const bool ringMoved = FollowRingWhenMoved(state);
    const bool fileMoved = WatchReported(state, watchWaiting);
    if (state.appendFd < 0 || ((ringMoved || fileMoved) && !PathNamesOpenFile(state))) {
        CloseLogFile(state);
        if (!OpenLogFile(state)) {
            CloseLogFile(state);
            return false;
        }
    }
    const off_t end = ::lseek(state.appendFd, 0, SEEK_END);
    size = static_cast<unsigned long long>(end);
    return end >= 0;
}

// Whether the open file, `size` bytes long, ends a line: it is empty or ends in a line feed,
// narrow or UTF-16LE. The file is read only when it does not end where the last line of the log
// ended (a process left its line unfinished or someone else wrote); a file that cannot be read
// counts as ending one.
bool EndsALine(const LogState& state, unsigned long long size) {
    const SharedLog* shared = state.shared;
    if (shared && shared->lastEnd == size && shared->lastDevice == state.device &&
        shared->lastInode == state.inode) {
        return shared->lastEndedLine;
    }
    if (size == 0) {
        return true;
    }
    char tail[2] = {};
    const size_t count = size >= 2 ? 2 : 1;
    if (::pread(state.appendFd, tail, count, static_cast<off_t>(size - count)) !=
        static_cast<ssize_t>(count)) {
        return true;
    }
    return tail[count - 1] == '\n' || (count == 2 && tail[0] == '\n' && tail[1] == '\0');
}

// Appends `line` to the open file, whose end is at `size`. A line starts on a line of its own:
// when the file does not end a line and its end is not where this process's last line ended (a
// process may run its own messages on, as a message without a final line feed does), another
// process left a message without a line end there or was killed in the middle of its line, and
// the line begins with `lineEnd`.
void WriteLine(LogState& state, unsigned long long size, std::string_view line,
               std::string_view lineEnd) {
    std::string separated;
    if (size != state.end && !EndsALine(state, size)) {
        separated.append(lineEnd).append(line);
        line = separated;
    }
    const bool written = Impl::DebugSeam::writeLine(state.appendFd, line.data(), line.size());
    state.end = written ? size + line.size() : kNoEnd;
    if (SharedLog* shared = state.shared) {
        shared->lastDevice = state.device;
        shared->lastInode = state.inode;
        shared->lastEnd = state.end;
        shared->lastEndedLine = line.ends_with(lineEnd.substr(lineEnd.find('\n')));
    }
}

// Appends `line` to the current log file of the ring, all under the named mutex. A current file
// that has reached 20 MiB hands over to the next one of the ring, which is deleted first.
// `lineEnd` is a line end in the form of the line (narrow or UTF-16LE).
void AppendToLog(std::string_view line, std::string_view lineEnd) {
    LogState& state = State();
    if (!OpenMutex(state)) {
        return;
    }
    const bool watchWaiting = WatchHasEvents(state);
    const MutexLocker lock(state.mutex);
    if (state.dir.empty() && !SetUpRunDirectory(state)) {
        return;
    }
    unsigned long long fileSize = 0;
    bool open = OpenCurrentFile(state, watchWaiting, fileSize);
    if (open && fileSize >= kMaxFileSize) {
        CloseLogFile(state);
        MoveRingTo(state, (state.fileIndex + 1) % kFileCount);
        FileSys::DeleteFileW(state.paths[state.fileIndex]);
        open = OpenCurrentFile(state, false, fileSize);  // closed: opened by its path anyway
    }
    if (open) {
        WriteLine(state, fileSize, line, lineEnd);
    }
}

// Appends `value` in decimal, right-aligned in at least `width` characters.
template <class Ch>
void AppendDecimal(std::basic_string<Ch>& line, long long value, size_t width) {
    char digits[24];
    const char* const begin = digits;
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto count = static_cast<size_t>(end - begin);
    if (count < width) {
        line.append(width - count, Ch(' '));
    }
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
    if (file.size() < kFileWidth) {
        line.append(kFileWidth - file.size(), Ch(' '));
    }
    line.push_back(Ch('('));
    AppendDecimal(line, static_cast<int>(nLine), kLineWidth);
    line.push_back(Ch(')'));
    line.push_back(Ch(' '));
}

// Composes prefix and message; false when the message cannot be formatted. The line gets its
// room at once instead of growing several times.
template <class Ch>
bool ComposeLine(std::basic_string<Ch>& line, unsigned int nLevel, const Ch* pszFile,
                 unsigned int nLine, const Ch* pszFormat, va_list args) {
    if (!pszFormat) {
        return false;
    }
    line.reserve(kLineRoom);
    AppendPrefix(line, nLevel, pszFile, nLine);
    if (!Impl::AppendFormatV(line, pszFormat, args)) {
        return false;
    }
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
        if (c > 0x10FFFF) {
            c = 0xFFFD;
        }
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
    if (composed) {
        AppendToLog(line, kNarrowLineEnd);
    }
}

void OutputDebugLogW(unsigned int nLevel, const wchar_t* pszFile, unsigned int nLine,
                     const wchar_t* pszFormat, ...) {
    std::wstring line;
    va_list args;
    va_start(args, pszFormat);
    const bool composed = ComposeLine(line, nLevel, pszFile, nLine, pszFormat, args);
    va_end(args);
    if (!composed) {
        return;
    }
    const std::string bytes = Utf16LittleEndian(line);
    AppendToLog(bytes, kWideLineEnd);
}

}  // namespace Quarn
