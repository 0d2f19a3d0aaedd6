#pragma once

// The locking scheme shared by the library's named POSIX shared-memory objects (shared memory
// blocks, named mutexes and events). Every handle holds a read lock on the holder byte of the
// object; decisions (is the object fresh, is this the last handle) are taken under a write lock
// on the guard byte. Both are open-file-description locks, so a handle that a child inherits
// through fork() shares its parent's locks, and a process that dies drops its own.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Quarn::Impl {

inline constexpr off_t kHolderByte = 0;
inline constexpr off_t kGuardByte = 1;

/// Sets a lock of `nType` (F_RDLCK, F_WRLCK, F_UNLCK) on one byte of `fd`, waiting for it when
/// `bWait`; retries on EINTR. False when the lock is not obtained.
bool SetByteLock(int fd, off_t nByte, short nType, bool bWait);

/// True when the object behind `fd` has lost its name (or cannot be examined).
bool IsUnlinked(int fd);

/// 64-bit FNV-1a, continued from `nHash` over `nSize` bytes.
inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
std::uint64_t Fnv1a(const unsigned char* pBytes, std::size_t nSize,
                    std::uint64_t nHash = kFnvOffsetBasis);

}  // namespace Quarn::Impl
