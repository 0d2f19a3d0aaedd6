#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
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

/// A file written whole or not at all. A name that holds a regular file or nothing, or a symlink
/// to a regular file or to nothing, gets its content in a new temporary beside it (created
/// exclusively, with the mode and, where the user may give it, the owner of the regular file that
/// it replaces, or the mode that the umask gives a new file), which Commit syncs and renames over
/// the name: a symlink is replaced, never followed, and until then the name keeps what it had. A
/// character device, a FIFO or a socket at the name or at the end of its symlink is written in
/// place and never replaced: opened without waiting (a FIFO that no process reads, or a socket,
/// gives ENXIO), then written blocking. A directory (EISDIR), a block device and a symlink into
/// /proc that leads to a regular file (/dev/stdout of a redirected stdout) are refused
/// (ENOTSUP). Temporaries are removed when the object goes, unless committed, and by
/// RemoveTemporaries.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    /// Opens the file for strPath (UTF-8); 0 or the errno of the step that failed.
    int Open(const std::string& strPath);
    /// The writer of the content; only after Open succeeded.
    FdWriter& Writer() { return *m_writer; }
    /// Writes what is buffered and ends the file (renames the temporary over the name); 0 or the
    /// errno of the step that failed, the name then keeping what it had.
    int Commit();

private:
    int OpenTemporary(const struct stat* pReplaced);
    int OpenInPlace();
    bool CloseFd();
    void RemoveTemporary();

    std::string m_strPath;
    std::string m_strTemporary;  // empty when written in place or once renamed
    int m_fd = -1;
    std::optional<FdWriter> m_writer;
};

/// Writes the file strPath (UTF-8) whole or not at all through a ReplacingFile: fnWrite writes
/// the content. Returns 0, or the errno of the step that failed; the name then keeps what it had.
/// An exception from fnWrite removes the temporary and passes on.
int WriteFileReplacing(const std::string& strPath, const std::function<void(FdWriter&)>& fnWrite);

/// The reason, for a message, why strPath could not be written with the errno that ReplacingFile
/// or WriteFileReplacing gave: strerror's text, or what the file is for those that are refused.
std::string WriteErrorReason(const std::string& strPath, int nError);

/// Removes the temporaries of every open ReplacingFile and keeps further ones from being made or
/// renamed, for a program that ends at once (_exit). Meant for a thread that takes the signals
/// with sigwait, not for a signal handler: it waits for a file that is being opened or renamed.
void RemoveTemporaries();

/// Reads the regular file strPath (UTF-8) into strBytes, at most nMax bytes of it. Returns 0 when
/// the file was read whole, else an errno: that of opening or reading it, EISDIR for a directory,
/// EINVAL when strPath names another file that is no regular file (a FIFO, a device: opened
/// without waiting for a writer and never read), EFBIG when the file holds more than nMax bytes
/// (strBytes then holds the first nMax).
int ReadRegularFile(const std::string& strPath, size_t nMax, std::string& strBytes);

/// The reason, for a message, why ReadRegularFile with the cap nMax gave the errno nError: "not a
/// regular file", "longer than nMax bytes", else strerror's text.
std::string ReadErrorReason(int nError, size_t nMax);

}  // namespace Corvane
