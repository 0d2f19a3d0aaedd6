// File descriptor I/O: whole reads and writes, buffered writing, files replaced whole through a
// temporary beside them, and bounded reads of regular files.

#include "fdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "randombytes.h"

namespace Corvane {
namespace {

template <typename Data, typename Op>
size_t Transfer(int fd, Data* pData, size_t nSize, Op op) {
    size_t nDone = 0;
    while (nDone < nSize) {
        ssize_t n = op(fd, pData + nDone, nSize - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        nDone += static_cast<size_t>(n);
    }
    return nDone;
}

constexpr int kTemporaryAttempts = 100;

/// Creates a new file "<dir>/.<name>.<random>" beside strPath; -1 (errno set) when it cannot.
int CreateTemporary(const std::string& strPath, std::string& strTemporary) {
    size_t nSlash = strPath.rfind('/');
    std::string strDir =
        nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
    std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    for (int nAttempt = 0; nAttempt < kTemporaryAttempts; ++nAttempt) {
        uint64_t nRandom = 0;
        if (!FillRandom(&nRandom, sizeof nRandom)) {
            return -1;
        }
        static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::string strSuffix;
        for (int i = 0; i < 8; ++i, nRandom /= 36) {
            strSuffix += kDigits[nRandom % 36];
        }
        strTemporary = strDir + "." + strName + "." + strSuffix;
        // 0666: the umask decides the mode, as for any new file.
        int fd =
            open(strTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

/// The temporaries of the open ReplacingFiles; the mutex also covers their creation, renaming
/// and removal, so that RemoveTemporaries misses none and removes no renamed one.
std::mutex g_temporariesMutex;
std::vector<const std::string*> g_temporaries;

/// Unregisters a temporary; the caller holds g_temporariesMutex.
void Forget(const std::string* pTemporary) {
    g_temporaries.erase(std::remove(g_temporaries.begin(), g_temporaries.end(), pTemporary),
                        g_temporaries.end());
}

/// True for a symlink that leads into /proc, such as /dev/stdout: it stands for one of the
/// process's open files, and replacing it would break it for every program.
bool LinksIntoProc(const std::string& strPath) {
    char szTarget[16];
    ssize_t n = readlink(strPath.c_str(), szTarget, sizeof szTarget);
    return n >= 6 && std::string_view(szTarget, 6) == "/proc/";
}

}  // namespace

size_t ReadFully(int fd, char* pData, size_t nSize) {
    return Transfer(fd, pData, nSize, read);
}

size_t WriteFully(int fd, const char* pData, size_t nSize) {
    return Transfer(fd, pData, nSize, write);
}

void FdWriter::Send(const char* pData, size_t nSize) {
    if (m_nError != 0) {
        return;
    }
    errno = 0;
    if (WriteFully(m_fd, pData, nSize) != nSize) {
        m_nError = errno != 0 ? errno : EIO;
    }
}

void FdWriter::Write(std::string_view strBytes) {
    if (strBytes.size() > sizeof m_buffer - m_nUsed) {
        Flush();
        if (strBytes.size() > sizeof m_buffer) {
            Send(strBytes.data(), strBytes.size());
            return;
        }
    }
    strBytes.copy(m_buffer + m_nUsed, strBytes.size());
    m_nUsed += strBytes.size();
}

bool FdWriter::Flush() {
    Send(m_buffer, m_nUsed);
    m_nUsed = 0;
    return m_nError == 0;
}

ReplacingFile::~ReplacingFile() {
    CloseFd();
    RemoveTemporary();
}

int ReplacingFile::Open(const std::string& strPath) {
    m_strPath = strPath;
    struct stat st {};
    if (lstat(strPath.c_str(), &st) != 0) {
        return errno == ENOENT ? OpenTemporary(nullptr) : errno;
    }
    if (S_ISREG(st.st_mode)) {
        return OpenTemporary(&st);
    }
    if (S_ISLNK(st.st_mode)) {
        if (stat(strPath.c_str(), &st) != 0) {
            return errno == ENOENT ? OpenTemporary(nullptr) : errno;  // a dangling link
        }
        if (S_ISREG(st.st_mode)) {
            return LinksIntoProc(strPath) ? ENOTSUP : OpenTemporary(nullptr);
        }
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? OpenInPlace()
                                                                               : ENOTSUP;
}

int ReplacingFile::OpenTemporary(const struct stat* pReplaced) {
    {
        std::lock_guard<std::mutex> lock(g_temporariesMutex);
        m_fd = CreateTemporary(m_strPath, m_strTemporary);
        if (m_fd < 0) {
            m_strTemporary.clear();
            return errno;
        }
        g_temporaries.push_back(&m_strTemporary);
    }
    if (pReplaced != nullptr) {
        // The owner too where the user may give it (root may), the mode in any case.
        if (fchown(m_fd, pReplaced->st_uid, pReplaced->st_gid) != 0 && errno != EPERM) {
            return errno;
        }
        if (fchmod(m_fd, pReplaced->st_mode & 0777) != 0) {
            return errno;
        }
    }
    m_writer.emplace(m_fd);
    return 0;
}

int ReplacingFile::OpenInPlace() {
    // Without O_NONBLOCK, opening a FIFO would wait for a reader.
    m_fd = open(m_strPath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        return errno;
    }
    struct stat st {};
    int nFlags = fcntl(m_fd, F_GETFL);
    if (nFlags < 0 || fcntl(m_fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0 || fstat(m_fd, &st) != 0) {
        return errno;
    }
    if (S_ISREG(st.st_mode)) {
        return EAGAIN;  // replaced by a regular file since it was looked at: not written into
    }
    m_writer.emplace(m_fd);
    return 0;
}

int ReplacingFile::Commit() {
    if (!m_writer->Flush()) {
        return m_writer->Error();
    }
    if (m_strTemporary.empty()) {
        return CloseFd() ? 0 : errno;
    }
    if (fdatasync(m_fd) != 0 || !CloseFd()) {
        return errno;
    }
    std::lock_guard<std::mutex> lock(g_temporariesMutex);
    if (rename(m_strTemporary.c_str(), m_strPath.c_str()) != 0) {
        return errno;
    }
    Forget(&m_strTemporary);
    m_strTemporary.clear();
    return 0;
}

/// Closes the file if it is open; false (errno set) when closing reports an error.
bool ReplacingFile::CloseFd() {
    int fd = m_fd;
    m_fd = -1;
    return fd < 0 || close(fd) == 0;
}

/// Removes the temporary unless it was renamed; keeps errno.
void ReplacingFile::RemoveTemporary() {
    if (m_strTemporary.empty()) {
        return;
    }
    int nSaved = errno;
    std::lock_guard<std::mutex> lock(g_temporariesMutex);
    unlink(m_strTemporary.c_str());
    Forget(&m_strTemporary);
    m_strTemporary.clear();
    errno = nSaved;
}

int WriteFileReplacing(const std::string& strPath, const std::function<void(FdWriter&)>& fnWrite) {
    ReplacingFile file;
    if (int nError = file.Open(strPath); nError != 0) {
        return nError;
    }
    fnWrite(file.Writer());
    return file.Commit();
}

std::string WriteErrorReason(const std::string& strPath, int nError) {
    struct stat st {};
    if ((nError == ENXIO || nError == ENOTSUP) && stat(strPath.c_str(), &st) == 0) {
        if (S_ISFIFO(st.st_mode)) {
            return "no process has the FIFO open for reading";
        }
        if (S_ISSOCK(st.st_mode)) {
            return "it is a socket, which cannot be opened as a file";
        }
        if (S_ISBLK(st.st_mode)) {
            return "it is a block device, which a report does not overwrite";
        }
        if (S_ISREG(st.st_mode) && nError == ENOTSUP) {
            return "it is a link to an open file of the program (stdout is \"-\")";
        }
    }
    return strerror(nError);
}

void RemoveTemporaries() {
    g_temporariesMutex.lock();  // never unlocked: the program ends
    for (const std::string* pTemporary : g_temporaries) {
        unlink(pTemporary->c_str());
    }
}

int ReadRegularFile(const std::string& strPath, size_t nMax, std::string& strBytes) {
    strBytes.clear();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer, for good if none comes.
    int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat st {};
    int nError = fstat(fd, &st) != 0   ? errno
                 : S_ISREG(st.st_mode) ? 0
                 : S_ISDIR(st.st_mode) ? EISDIR
                                       : EINVAL;
    // One byte beyond the cap tells a file that is too long from one that fills it. The size that
    // fstat gives is reserved with that byte, so that the reads fill the text in place (a caller
    // may wipe it: a netrc's holds passwords); a file that grows meanwhile, or reports no size
    // (/proc), is read on in larger steps.
    const size_t nWanted = nMax < SIZE_MAX ? nMax + 1 : nMax;
    if (nError == 0) {
        strBytes.reserve(std::min(nWanted, static_cast<size_t>(st.st_size) + 1));
    }
    while (nError == 0 && strBytes.size() < nWanted) {
        size_t nHave = strBytes.size();
        size_t nRoom = strBytes.capacity() - nHave;
        strBytes.resize(nHave + std::min<size_t>(nWanted - nHave, nRoom > 0 ? nRoom : 64 * 1024));
        ssize_t n = read(fd, strBytes.data() + nHave, strBytes.size() - nHave);
        nError = n < 0 && errno != EINTR ? errno : 0;
        strBytes.resize(nHave + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n == 0) {
            break;
        }
    }
    close(fd);
    if (nError == 0 && strBytes.size() > nMax) {
        strBytes.resize(nMax);
        nError = EFBIG;
    }
    return nError;
}

std::string ReadErrorReason(int nError, size_t nMax) {
    switch (nError) {
        case EINVAL:
            return "not a regular file";
        case EFBIG:
            return "longer than " + std::to_string(nMax) + " bytes";
        default:
            return strerror(nError);
    }
}

}  // namespace Corvane
