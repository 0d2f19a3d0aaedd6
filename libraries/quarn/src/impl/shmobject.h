#pragma once

// Named POSIX shared-memory objects private to the user, with a lifetime that ends when the last
// handle closes. Internal to the library; any family that keeps a named object in shared memory
// can use it.

#include <cstddef>
#include <string>

namespace Quarn::Impl {

/// The POSIX shared-memory object name for the named object `pszName` of the given kind (for
/// example "shm"): "/quarn.<euid>.<kind>.<encoded name>", with every byte of the name's UTF-8 form
/// outside [A-Za-z0-9._-] written as %XX, and every wide element that is no Unicode scalar value
/// (which UTF-8 cannot carry) as %% and eight hex digits. A name whose encoded form is too long is
/// cut and ends in '~' and a hash of the whole name.
std::string SharedObjectName(const char* pszKind, const wchar_t* pszName);

/// Opens the object `strName` read-write. With `bCreate` set, an object that does not exist, or
/// that no handle holds any more (its processes died without closing it), becomes a fresh one of
/// `nSize` zero bytes, created with mode 0600; without it, such an object counts as missing. The
/// size of a fresh object is fixed before any other handle can join it. Refuses an object that is
/// not a regular file owned by the effective user, and never follows a symbolic link. The handle
/// takes part in the object's lifetime (see `ReleaseSharedObject`). Returns the descriptor
/// (close-on-exec), or -1 with errno set.
int AcquireSharedObject(const std::string& strName, bool bCreate, std::size_t nSize);

/// Closes a descriptor from `AcquireSharedObject`, removing the object's name when no other
/// handle on it is left open in any process.
void ReleaseSharedObject(int fd, const std::string& strName);

}  // namespace Quarn::Impl
