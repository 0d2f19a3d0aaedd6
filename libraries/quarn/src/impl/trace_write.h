#pragma once

// Writing a whole buffer to a descriptor, shared by the traces and the debug log. Internal to the
// library.

#include <cstddef>

namespace Quarn::Impl {

/// Writes the `size` bytes at `bytes` to `fd`, going on after short writes and interruptions;
/// stops at the first error. True when every byte was written.
bool WriteAll(int fd, const char* bytes, std::size_t size);

}  // namespace Quarn::Impl
