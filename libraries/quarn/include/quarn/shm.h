#pragma once

// Blocks of shared memory, named or unnamed, mapped as views.

#include <sys/types.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "quarn/expected.h"
#include "quarn/export.h"
#include "quarn/openmode.h"

namespace Quarn {

/// A handle on a block of shared memory. One process creates it, usually under a name; other
/// processes of the same user open it by that name; each maps views of it to read or write.
/// Views are plain byte addresses that the caller maps and unmaps; they are independent of the
/// `Shm` object (`Close` leaves them mapped and usable). The memory's content is not locked: agree
/// on a named `Quarn::Mutex` for that. One thread at a time per object. Not copyable.
///
/// On Linux:
///   - A named block is a POSIX shared-memory object whose name holds the effective user id and
///     the UTF-8 bytes of the given name with every byte outside [A-Za-z0-9._-] written as %XX
///     and every wide element that is no Unicode scalar value as %% and eight hex digits (a name
///     too long for the file system is cut and ends in a hash of the whole name; the object
///     holds the whole name, so two names never share one). It is created with mode 0600; an
///     object of that name that is not a regular file owned by the user and closed to everyone
///     else (for example one planted by another user, or a symbolic link) is refused.
///   - An unnamed block is an anonymous memory file (memfd); its views are shared with the
///     processes that inherit the handle.
///   - Opening an existing block takes its size from the object, also through `Create`. A block
///     that several processes create at once gets the size of the first; none of them sees it
///     before its size is set.
///   - A named block's name is removed when the last `Shm` handle on it, in any process, closes.
///     Views still mapped keep their memory, but the name can no longer be opened. A name whose
///     last handles ended with their processes (which died without closing them) is gone as
///     well: `Open` fails on it and `Create` makes a new block. Handles that a process inherits
///     through fork() are not counted separately: closing one in the child neither removes the
///     name nor lets the child's handle count as the last.
class QUARN_API Shm {
public:
    /// Closed, not read-only.
    Shm();
    /// Closes the handle (mapped views stay).
    virtual ~Shm();
    Shm(const Shm&) = delete;
    Shm& operator=(const Shm&) = delete;

    /// Creates a block of `nSize` bytes under `pszName` (unnamed when null or empty), or opens the
    /// existing block of that name, with the size the block has. Read-only when `bReadOnly` is
    /// nonzero: every view of this handle is then read-only. When not read-only and `bZeroFill` is
    /// nonzero, sets the first `nSize` bytes (at most the block's size) to 0. Returns 1 on
    /// success; 0 when already open, for a size of 0, or when no block is obtained.
    int Create(std::uint32_t nSize, const wchar_t* pszName, int bReadOnly, int bZeroFill);
    /// As above for a size of another integer type; 0 for a size that 32 bits cannot hold (4 GiB
    /// or more, or negative), which is never cut to its lower 32 bits.
    template <std::integral T>
    int Create(T nSize, const wchar_t* pszName, int bReadOnly, int bZeroFill) {
        if (!std::in_range<std::uint32_t>(nSize)) {
            return 0;
        }
        return Create(static_cast<std::uint32_t>(nSize), pszName, bReadOnly, bZeroFill);
    }
    /// Opens the existing block `pszName`, for reading only when `bReadOnly` is nonzero. Returns 1
    /// on success; 0 when already open, for a null name, or when no such block exists.
    int Open(const wchar_t* pszName, int bReadOnly);
    /// 1 if open, else 0.
    int IsOpened() const;
    /// Maps a view of the whole block, read-only when the handle is; null when closed or when
    /// mapping fails.
    std::uint8_t* Map();
    /// Unmaps a view that `Map` returned (of any `Shm`, open or closed). Returns 1 when done; 0
    /// for null or an address that is not such a view.
    int Unmap(std::uint8_t* pView);
    /// Closes the handle if open (removing the block's name if this was its last handle) and
    /// clears the read-only flag.
    void Close();

    // Modern forms

    /// Creates or opens the block `name` as `mode` says (see `OpenMode`); otherwise as the
    /// specified `Create`: an empty name makes an unnamed block (not with `OpenOnly`: EINVAL), an
    /// opened block keeps its size, `bReadOnly` and `bZeroFill` as there. `nSize` is only used
    /// when a block is made; it must then be 1 to 4 GiB - 1 (EINVAL for 0, EFBIG beyond). Fails
    /// with EBUSY when already open, EINVAL for a name that holds a null character, and with the
    /// errno of the named object otherwise (EEXIST, ENOENT, EACCES, ...):
    /// ```
    /// Quarn::Shm shm;
    /// if (auto opened = shm.Create(0, L"camera frames", Quarn::OpenMode::OpenOnly); !opened) {
    ///     std::puts(opened.error().message.c_str());
    /// }
    /// ```
    [[nodiscard]] Expected<void> Create(std::size_t nSize, std::wstring_view name, OpenMode mode,
                                        bool bReadOnly = false, bool bZeroFill = false);

private:
    /// Maps the whole block; stores its size in `nSize`.
    std::uint8_t* MapView(std::size_t& nSize);
    /// Takes an opened descriptor (and the object name, empty for an unnamed block).
    void Adopt(int fd, std::string strObjectName, int bReadOnly);

    int m_hSection;  // file descriptor; -1 when closed
    int m_bReadOnly;
    std::string m_strObjectName;  // POSIX object name; empty for an unnamed block
    pid_t m_nOwner;               // process that opened the handle
};

}  // namespace Quarn
