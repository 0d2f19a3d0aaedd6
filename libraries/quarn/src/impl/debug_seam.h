#pragma once

// The two places where the debug log meets the machine in a way its tests cannot set up from
// outside: the temporary directory that all users share, and the write of a line into the log
// file. Internal to the library; a helper process of the tests, linked with the library's
// objects, points them elsewhere before it logs its first line.

#include <cstddef>

#include "trace_write.h"

namespace Quarn::Impl::DebugSeam {

/// The temporary directory shared by all users, which holds the log root of a process without
/// TMPDIR.
inline const char* sharedTempDir = "/tmp";

/// Writes the bytes of one line to the log file's descriptor; true when all of them went out.
inline bool (*writeLine)(int fd, const char* bytes, std::size_t size) = WriteAll;

}  // namespace Quarn::Impl::DebugSeam
