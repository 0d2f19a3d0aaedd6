#pragma once

#include <cstddef>

namespace Corvane {

/// Reads from fd into pData until nSize bytes, end of file or an error (EINTR is retried).
/// Returns the number of bytes read.
size_t ReadFully(int fd, char* pData, size_t nSize);

/// Writes nSize bytes of pData to fd, retrying after EINTR and short writes. Returns the number
/// of bytes written (less than nSize after an error).
size_t WriteFully(int fd, const char* pData, size_t nSize);

}  // namespace Corvane
