#include "quarn/debug.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "format.h"
#include "ostext.h"
#include "quarn/fileio.h"
#include "quarn/filesys.h"
#include "quarn/lock.h"
#include "quarn/time.h"

namespace Quarn {

namespace {

constexpr const wchar_t* kMutexName = L"## Quarn Debug Log ##";
constexpr unsigned long long kMaxFileSize = 20971520;  // 20 MiB
constexpr int kFileCount = 5;
constexpr int kRunCount = 11;  // run directories 0 .. 10

// Process-wide state, created on first use and kept until the process ends (never destroyed, so
// that threads may log during exit).
struct LogState {
    Cs openLock;  // guards the opening of the mutex
    std::atomic<bool> opened{false};
    Mutex mutex;                          // the named mutex; guards everything below
    std::wstring dir;                     // this process's run directory; empty before the set-up
    int fileIndex = 0;                    // 0 .. 4
    std::wstring paths[kFileCount];       // the five log files of the run directory
    std::string systemPaths[kFileCount];  // the same as the system takes them
    FileIo file;                          // the current log file, kept open between lines
    dev_t device = 0;                     // identity of the open file
    ino_t inode = 0;
    unsigned long long position = 0;  // where this process left the open file's position
};

LogState& State() {
    static LogState* const state = new LogState;
    return *state;
}

bool OpenMutex(LogState& state) {
    if (state.opened.load(std::memory_order_acquire))
        return true;
    CsLocker lock(state.openLock);
    if (!state.mutex.IsOpened() && !state.mutex.Create(kMutexName) &&
        !state.mutex.Open(kMutexName)) {
        return false;
    }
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

// The set-up of the first line of a process: rotate the runs and start an empty run 0.
bool SetUpRunDirectory(LogState& state) {
    const std::wstring root = TempPath() + L"/QuarnDebug";
    bool existed = false;
    if (!PrivateRoot(root, existed))
        return false;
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
    for (int i = 0; i < kFileCount; ++i) {
        state.paths[i] = state.dir + L"/QuarnDebugLog" + std::to_wstring(i + 1) + L".txt";
        state.systemPaths[i] = Impl::WideToUtf8(state.paths[i]);
    }
    return true;
}

// Opens the log file for reading and writing, sharing both; a missing file is first created
// without sharing. The handle that stays open is always the shared one, so that the other
// processes can open the file while this one keeps it.
bool OpenLogFile(FileIo& file, const std::wstring& path) {
    const auto openShared = [&] {
        return file.Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         OPEN_EXISTING);
    };
    if (openShared())
        return true;
    if (!file.Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS))
        return false;
    file.Close();
    return openShared();
}

// Makes `state.file` the open file that the current path names and gives its size. The file
// stays open between lines; before each line the path is looked up again, and when it names
// another file or none (another process rotated the runs or deleted the file) the path is opened
// afresh, so lines always go to the file the path names.
bool OpenCurrentFile(LogState& state, unsigned long long& size) {
    const std::string& path = state.systemPaths[state.fileIndex];
    struct stat info {};
    if (state.file.IsOpened() && ::stat(path.c_str(), &info) == 0 && info.st_dev == state.device &&
        info.st_ino == state.inode) {
        size = static_cast<unsigned long long>(info.st_size);
        return true;
    }
    state.file.Close();
    if (!OpenLogFile(state.file, state.paths[state.fileIndex]))
        return false;
    if (::stat(path.c_str(), &info) != 0) {
        state.file.Close();
        return false;
    }
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.position = 0;
    size = static_cast<unsigned long long>(info.st_size);
    return true;
}

// Appends `size` bytes to the current log file, all under the named mutex. A current file that
// has reached 20 MiB hands over to the next one of the ring, which is deleted first.
void AppendToLog(const void* bytes, size_t size) {
    LogState& state = State();
    if (!OpenMutex(state))
        return;
    const MutexLocker lock(state.mutex);
    if (state.dir.empty() && !SetUpRunDirectory(state))
        return;
    unsigned long long fileSize = 0;
    if (OpenCurrentFile(state, fileSize) && fileSize >= kMaxFileSize) {
        state.file.Close();
        state.fileIndex = (state.fileIndex + 1) % kFileCount;
        FileSys::DeleteFileW(state.paths[state.fileIndex]);
        OpenCurrentFile(state, fileSize);
    }
    if (!state.file.IsOpened())
        return;
    // The position is still at the end when nothing changed the file's size since this process
    // last wrote; otherwise move it there.
    const unsigned long long end = fileSize == state.position ? fileSize : state.file.SeekToEnd();
    state.position = end + state.file.Write(bytes, static_cast<unsigned int>(size));
}

template <class Ch>
void AppendPrefix(std::basic_string<Ch>& line, const Ch* format, ...) {
    va_list args;
    va_start(args, format);
    Impl::AppendFormatV(line, format, args);
    va_end(args);
}

// Composes prefix and message; false when the message cannot be formatted.
template <class Ch>
bool ComposeLine(std::basic_string<Ch>& line, const Ch* prefixFormat, unsigned int nLevel,
                 const Ch* pszFile, unsigned int nLine, const Ch* pszFormat, va_list args) {
    if (!pszFormat)
        return false;
    AppendPrefix(line, prefixFormat, static_cast<int>(nLevel), GetCurTime(), pszFile,
                 static_cast<int>(nLine));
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
    const bool composed =
        ComposeLine(line, "Lv%d:%I64d %-30s(%5d) ", nLevel, pszFile, nLine, pszFormat, args);
    va_end(args);
    if (composed)
        AppendToLog(line.data(), line.size());
}

void OutputDebugLogW(unsigned int nLevel, const wchar_t* pszFile, unsigned int nLine,
                     const wchar_t* pszFormat, ...) {
    std::wstring line;
    va_list args;
    va_start(args, pszFormat);
    const bool composed =
        ComposeLine(line, L"Lv%d:%I64d %-30s(%5d) ", nLevel, pszFile, nLine, pszFormat, args);
    va_end(args);
    if (!composed)
        return;
    const std::string bytes = Utf16LittleEndian(line);
    AppendToLog(bytes.data(), bytes.size());
}

}  // namespace Quarn
