#pragma once

// The running module's paths and process queries.

#include <cstdint>
#include <string>

#include "quarn/export.h"

// Where the program's executable lies and whether a process exists.
//
// The module is always the executable of the current process (`/proc/self/exe`), also when these
// functions are called from inside the library. Its path reaches the program as wide text decoded
// from the file system's UTF-8 bytes (a byte stretch that is not UTF-8 becomes U+FFFD); the
// separator is '/'.

namespace Quarn {

/// Writes the full path of the executable into `pszPath`, cut to `nSize - 1` characters when it
/// is longer, and always NUL-terminated. Does nothing for a null buffer or a zero capacity; writes
/// an empty string when the system cannot deliver the path.
QUARN_API void GetModulePath(wchar_t* pszPath, std::uint32_t nSize);

/// The path of the executable, at most 255 characters of it; empty when the system cannot deliver
/// it.
QUARN_API void GetModulePath(std::wstring& strPath);

/// As the buffer form of `GetModulePath`, then cut at the last '/' (which becomes the
/// terminator), so the directory has no trailing '/'. A program directly in the root directory
/// gets the empty string, so that joining "/" and a file name gives the right path; a text without
/// '/' stays whole.
QUARN_API void GetModuleDir(wchar_t* pszPath, std::uint32_t nSize);

/// The directory of the executable, from at most 255 characters of its path, cut as the buffer
/// form.
QUARN_API void GetModuleDir(std::wstring& strPath);

/// The identifier of the current process.
QUARN_API std::uint32_t GetProcessId();

/// 1 if a process with identifier `nPid` exists and the caller may signal it, else 0. A process
/// of another user (EPERM), the identifier of a thread other than a process's main thread, the
/// identifier 0 and identifiers above the largest process id all give 0. A process that has
/// ended but not yet been reaped by its parent still exists.
QUARN_API int IsExistProcess(std::uint32_t nPid);

}  // namespace Quarn
