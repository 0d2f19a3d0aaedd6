#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Corvane {

/// Reads from fd into pData until nSize bytes, end of file or an error (EINTR is retried).
/// Returns the number of bytes read.
size_t ReadFully(int fd, char* pData, size_t nSize);

/// Writes nSize bytes of pData to fd, retrying after EINTR and short writes. Returns the number
/// of bytes written (less than nSize after an error).
size_t WriteFully(int fd, const char* pData, size_t nSize);

/// Buffered writing to a file descriptor. After the first failed write nothing more is written
/// and Error() holds its errno.
class FdWriter {
public:
    explicit FdWriter(int fd) : m_fd(fd) {}
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

    void Write(std::string_view strBytes);
    void Put(char c) {
        if (m_nUsed == sizeof m_buffer) {
            Flush();
        }
        m_buffer[m_nUsed++] = c;
    }
    /// Writes what is buffered; false once a write has failed.
    bool Flush();
    /// The errno of the first failed write, 0 while none has failed.
    int Error() const { return m_nError; }

private:
    void Send(const char* pData, size_t nSize);

    int m_fd;
    int m_nError = 0;
    size_t m_nUsed = 0;
    char m_buffer[64 * 1024];
};

/// Writes the file strPath (UTF-8) whole or not at all: fnWrite writes the content into a new
/// temporary file in the same directory (created exclusively, with the mode that the umask gives
/// a new file), which is then synced and renamed over the name. Whatever was at the name (a file,
/// a symlink, a FIFO) is replaced and never opened. Returns 0, or the errno of the step that
/// failed; the temporary is then removed and the name keeps what it had. An exception from
/// fnWrite removes the temporary and passes on.
int WriteFileReplacing(const std::string& strPath, const std::function<void(FdWriter&)>& fnWrite);

}  // namespace Corvane
