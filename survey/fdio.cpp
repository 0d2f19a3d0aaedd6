#include "fdio.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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
        if (getrandom(&nRandom, sizeof nRandom, 0) != static_cast<ssize_t>(sizeof nRandom)) {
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

/// Closes and removes the temporary unless it was renamed; keeps errno.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string strPath) : m_fd(fd), m_strPath(std::move(strPath)) {}
    ~TemporaryFile() {
        int nSaved = errno;
        if (m_fd >= 0) {
            close(m_fd);
        }
        if (!m_bKept) {
            unlink(m_strPath.c_str());
        }
        errno = nSaved;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    /// Closes the file; false (errno set) when closing reports an error.
    bool Close() {
        int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }
    void Keep() { m_bKept = true; }

private:
    int m_fd;
    std::string m_strPath;
    bool m_bKept = false;
};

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

int WriteFileReplacing(const std::string& strPath, const std::function<void(FdWriter&)>& fnWrite) {
    std::string strTemporary;
    int fd = CreateTemporary(strPath, strTemporary);
    if (fd < 0) {
        return errno;
    }
    TemporaryFile temporary(fd, strTemporary);
    FdWriter writer(fd);
    fnWrite(writer);
    if (!writer.Flush()) {
        return writer.Error();
    }
    if (fdatasync(fd) != 0 || !temporary.Close() ||
        rename(strTemporary.c_str(), strPath.c_str()) != 0) {
        return errno;
    }
    temporary.Keep();
    return 0;
}

}  // namespace Corvane
