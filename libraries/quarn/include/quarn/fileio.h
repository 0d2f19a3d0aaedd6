#pragma once

// A file handle with Windows access, sharing and creation modes.

#include <string>

#include "quarn/export.h"

namespace Quarn {

// Access flags of `FileIo::Open` (a combination).
inline constexpr unsigned int GENERIC_READ = 0x80000000u;
inline constexpr unsigned int GENERIC_WRITE = 0x40000000u;
// Share flags of `FileIo::Open` (a combination, or 0 for exclusive use).
inline constexpr unsigned int FILE_SHARE_READ = 1u;
inline constexpr unsigned int FILE_SHARE_WRITE = 2u;
inline constexpr unsigned int FILE_SHARE_DELETE = 4u;
// Creation modes of `FileIo::Open` (exactly one).
inline constexpr unsigned int CREATE_NEW = 1u;
inline constexpr unsigned int CREATE_ALWAYS = 2u;
inline constexpr unsigned int OPEN_EXISTING = 3u;
inline constexpr unsigned int OPEN_ALWAYS = 4u;
inline constexpr unsigned int TRUNCATE_EXISTING = 5u;
// Origins of `FileIo::Seek`.
inline constexpr unsigned int FILE_BEGIN = 0u;
inline constexpr unsigned int FILE_CURRENT = 1u;
inline constexpr unsigned int FILE_END = 2u;

/// A handle on one open file. Every operation is virtual and the operations call each other
/// through their virtual slots (the open test through `IsOpened`, every seek through `Seek`,
/// `SetFileSize` through `Seek` and `SetEndOfFile`, `Open` through `Close`), so an override in a
/// derived class takes effect for all of them. Failures answer 0 (the seeks: the invalid position,
/// all bits 1) and leave the reason in `errno`. Not locked: one thread at a time.
///
/// Mapping onto Linux `open`:
///   - access: `GENERIC_READ` and `GENERIC_WRITE` give O_RDONLY, O_WRONLY or O_RDWR; an access of 0
///     (no data access) opens read-only.
///   - creation: `CREATE_NEW` creates and fails when the file exists (O_CREAT | O_EXCL);
///     `CREATE_ALWAYS` creates or empties; `OPEN_EXISTING` fails when the file is missing;
///     `OPEN_ALWAYS` creates when missing; `TRUNCATE_EXISTING` empties an existing file and needs
///     `GENERIC_WRITE` (EACCES otherwise). Any other value fails with EINVAL. New files get mode
///     0666 less the umask. Only a regular file is opened, and the open never waits: a directory
///     is refused with EISDIR, anything else (a FIFO, socket or device) with EACCES, so a FIFO that
///     no process holds open fails at once instead of blocking the open.
///   - sharing: emulated between the handles of all processes that open the file through
///     `FileIo`, with open-file-description locks (`F_OFD_SETLK`) far beyond any real file data,
///     so they never touch byte ranges that applications lock themselves. A handle records its
///     access (read, write) and what its share mode denies (read, write); an `Open` whose access
///     another handle denies, or whose share mode denies an access another handle holds, fails
///     with EBUSY, as Windows refuses it with a sharing violation. A handle opened with access 0
///     neither records nor checks anything. Emptying for `CREATE_ALWAYS` and `TRUNCATE_EXISTING`
///     happens after the sharing check, so a refused `Open` leaves the file alone. Programs that do
///     not use `FileIo` are not held back (the locks are advisory); two conflicting opens at the
///     same instant may both be refused. `FILE_SHARE_DELETE` has no effect: Linux always lets a
///     file be unlinked or renamed while it is open.
class QUARN_API FileIo {
public:
    /// The platform's file handle: a file descriptor.
    using Handle = int;
    /// The handle value of a closed `FileIo` (all bits set).
    static const Handle InvalidFileIoHandle;

    /// Not open, empty path.
    FileIo();
    /// Closes the file.
    virtual ~FileIo();
    FileIo(const FileIo&) = delete;
    FileIo& operator=(const FileIo&) = delete;

    /// Closes any open file, stores `path` and opens it with the given access, share and creation
    /// flags (see the class comment). 1 on success; on failure 0, the object stays closed and the
    /// path stays stored.
    virtual int Open(const std::wstring& path, unsigned int access, unsigned int share,
                     unsigned int creation);
    /// 1 when a file is open (a descriptor of 0 counts as open).
    virtual int IsOpened();
    /// The path given to the last `Open` (empty after `Close`).
    virtual void GetPath(std::wstring& path);
    /// The path given to the last `Open` (empty after `Close`); valid until the next `Open` or
    /// `Close`.
    virtual const wchar_t* GetPath();
    /// Closes the file when open; empties the path in every case.
    virtual void Close();
    /// Reads up to `size` bytes into `buf`: the number read, 0 at the end of the file, when not
    /// open or on failure.
    virtual unsigned int Read(void* buf, unsigned int size);
    /// Writes `size` bytes from `buf`: the number written, 0 when not open or on failure.
    virtual unsigned int Write(const void* buf, unsigned int size);
    /// Flushes the file's data to its storage (fsync). 0 when not open or on failure.
    virtual int Flush();
    /// Cuts or extends the file at the current position. 0 when not open or on failure.
    virtual int SetEndOfFile();
    /// `Seek` (0, `FILE_BEGIN`).
    virtual unsigned long long SeekToBegin();
    /// `Seek` (offset, `FILE_BEGIN`).
    virtual unsigned long long SeekFromBegin(long long offset);
    /// Moves the position by `offset` from `origin` (0 beginning, 1 current, 2 end): the new
    /// position from the beginning, or the invalid position when not open or the move fails.
    virtual unsigned long long Seek(long long offset, unsigned int origin);
    /// `Seek` (0, `FILE_END`).
    virtual unsigned long long SeekToEnd();
    /// `Seek` (-offset, `FILE_END`): a positive offset counts back from the end.
    virtual unsigned long long SeekFromEnd(long long offset);
    /// The current position; 0 when not open, the invalid position when the query fails.
    virtual unsigned long long Tell();
    /// The file's size in bytes; 0 when not open or when the query fails.
    virtual unsigned long long GetFileSize();
    /// Sets the file's size to `size` and leaves the position there. 0 when not open, when the
    /// seek fails or when cutting fails.
    virtual int SetFileSize(long long size);

private:
    unsigned long long m_nInvalidPos;
    Handle m_hFile;
    std::wstring m_strPath;
};

}  // namespace Quarn
