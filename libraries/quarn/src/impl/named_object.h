#pragma once

// Named POSIX shared-memory objects private to the user, with a lifetime that ends when the last
// handle closes: the one layer under the shared-memory blocks (`Shm`) and the segments of the
// named mutexes, events and the debug log. Internal to the library.
//
// An object begins with a label (kind and the full name) and holds its payload from the next page
// boundary on. A handle joins an object only when its label matches, so two names whose object
// names collide (a hash, or a long name cut) never share an object.
//
// Lifetime: every handle holds a read lock on the holder byte of the object; decisions (is the
// object fresh, is this the last handle) are taken under a write lock on the guard byte. Both are
// open-file-description locks, so a handle that a child inherits through fork() shares its
// parent's locks, and a process that dies drops its own. An object that no handle holds but that
// has a size was left by processes that died without closing it: its name is removed, an open
// fails on it and a create starts over with a new object (views of the old one keep their memory).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quarn/expected.h"
#include "quarn/openmode.h"

namespace Quarn::Impl {

/// The kinds of named object; objects of one name but another kind are not shared. A core whose
/// layout changes takes a new kind, so that processes of the old and the new library refuse each
/// other's objects instead of misreading them (2 was the event of one state word and a waiter
/// count).
enum : std::uint32_t {
    kMutexKind = 1,
    kDebugLogKind = 3,
    kShmKind = 4,
    kEventKind = 5,
};

inline constexpr off_t kHolderByte = 0;
inline constexpr off_t kGuardByte = 1;

/// Sets a lock of `nType` (F_RDLCK, F_WRLCK, F_UNLCK) on one byte of `fd`, waiting for it when
/// `bWait`; retries on EINTR. False when the lock is not obtained.
bool SetByteLock(int fd, off_t nByte, short nType, bool bWait);

/// 64-bit FNV-1a over the code points of `strName`, four little-endian bytes each.
std::uint64_t HashName(std::wstring_view strName);

/// The POSIX name of the shared-memory block `pszName`: "/quarn.<euid>.shm.<encoded name>", with
/// every byte of the name's UTF-8 form outside [A-Za-z0-9._-] written as %XX, and every wide
/// element that is no Unicode scalar value (which UTF-8 cannot carry) as %% and eight hex digits.
/// A name whose encoded form is too long is cut and ends in '~' and the `HashName` of the name.
std::string ShmObjectName(const wchar_t* pszName);

/// The POSIX name of the segment of the named synchronisation object `strName`:
/// "/quarn-<euid>-sync-<`HashName` of the name in 16 hex digits>".
std::string SyncObjectName(const std::wstring& strName);

/// A named object: its POSIX name, the full name that its label holds, and its kind.
struct NamedObjectId {
    std::string strObjectName;
    std::wstring strName;
    std::uint32_t nKind;
};

/// How an acquire treats the object of the name: join it only if it exists, join it or make it,
/// or make it and refuse one that exists.
enum class NamedMode { kOpenOnly, kOpenOrCreate, kCreateOnly };

/// `kOpenOrCreate` for `bCreate`, else `kOpenOnly`.
inline NamedMode NamedModeOf(bool bCreate) {
    return bCreate ? NamedMode::kOpenOrCreate : NamedMode::kOpenOnly;
}

/// The mode of a public `OpenMode`.
NamedMode NamedModeOf(OpenMode mode);

/// The error of a modern form that could not create or open the object `name` (`pszWhat`, such
/// as "mutex"): `nError` and a message naming the object and the reason.
Error NamedObjectError(const char* pszWhat, std::wstring_view name, int nError);

/// Called under the guard on a fresh object, which has its size and label: prepares the payload
/// at `nOffset` of `fd`; false fails the acquire.
using NamedObjectInit = std::function<bool(int fd, std::size_t nOffset)>;

/// Opens the object `id` read-write and joins its holders. Unless `mode` is `kOpenOnly`, an
/// object that does not exist, or that only dead processes held, becomes a fresh one with
/// `nPayloadSize` zero bytes of payload (created with mode 0600, `init` run on it before any other
/// handle can join); with `kOpenOnly`, such an object counts as missing (ENOENT). `kCreateOnly`
/// succeeds only for the handle that makes the object: a live one is refused (EEXIST), also when
/// it appeared between this call's open and its guard. Refuses an object that is not a regular
/// file of the effective user closed to everyone else (EACCES), one whose label names another kind
/// or name (EEXIST), and never follows a symbolic link. Returns the descriptor (close-on-exec), or
/// -1 with errno set.
int AcquireNamedObject(const NamedObjectId& id, NamedMode mode, std::size_t nPayloadSize,
                       const NamedObjectInit& init = nullptr);
/// As above, `NamedModeOf(bCreate)`.
inline int AcquireNamedObject(const NamedObjectId& id, bool bCreate, std::size_t nPayloadSize,
                              const NamedObjectInit& init = nullptr) {
    return AcquireNamedObject(id, NamedModeOf(bCreate), nPayloadSize, init);
}

/// Where the payload of an acquired object lies: its offset (a multiple of the page size) and its
/// size. False when the object cannot be examined.
bool GetNamedPayload(int fd, std::size_t& nOffset, std::size_t& nSize);

/// Closes a descriptor from `AcquireNamedObject` of the process `nOwner`, removing the object's
/// name when no other handle on it is left in any process. In another process (a child made by
/// fork, whose locks are the parent's) it only closes the descriptor.
void ReleaseNamedObject(int fd, const std::string& strObjectName, pid_t nOwner);

/// One process's mapping of the segment that holds a named synchronisation object's core: the
/// named object `SyncObjectName(strName)` of the object's kind, with the core as its payload. The
/// last `Close` in any process removes the name.
class NamedSegment {
public:
    NamedSegment() = default;
    ~NamedSegment() { Close(); }
    NamedSegment(const NamedSegment&) = delete;
    NamedSegment& operator=(const NamedSegment&) = delete;

    /// Maps the segment of `strName` holding an object of `nKind` with a core of `nCoreSize`
    /// bytes; `init` constructs the core of a fresh segment. `mode` as for `AcquireNamedObject`.
    /// Returns the core, or null with errno set on failure: EEXIST for a segment of another kind,
    /// name or core size, EACCES for one that is not the user's own (as `AcquireNamedObject`).
    void* Open(const std::wstring& strName, std::uint32_t nKind, std::size_t nCoreSize,
               NamedMode mode, const std::function<void(void*)>& init);
    /// As above, `NamedModeOf(bCreate)`.
    void* Open(const std::wstring& strName, std::uint32_t nKind, std::size_t nCoreSize,
               bool bCreate, const std::function<void(void*)>& init) {
        return Open(strName, nKind, nCoreSize, NamedModeOf(bCreate), init);
    }
    /// Unmaps the segment; the last holder removes it. In a child made by fork the locks are the
    /// parent's, so there it only unmaps.
    void Close();

private:
    std::string m_strObjectName;
    int m_fd = -1;
    pid_t m_nPid = 0;  // the process that opened the segment
    void* m_pCore = nullptr;
    std::size_t m_nCoreSize = 0;
};

}  // namespace Quarn::Impl
