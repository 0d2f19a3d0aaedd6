#pragma once

// Opening user paths without waiting at the open. Opening a FIFO waits for a process at its
// other end, so a plain `open` of a path that turns out to name one can block for good; these
// open without blocking and make the descriptor blocking again before handing it out. Internal to
// the library; shared by the file, file-system, XML and debug-log families.

#include <sys/types.h>

namespace Quarn::Impl {

/// `open` (`flags`, and `mode` for a created file) that never waits for a partner: a FIFO that
/// is opened for writing only and that no process reads fails at once (ENXIO). The descriptor is
/// blocking again; -1 with `errno` on failure.
int OpenWithoutWaiting(const char* path, int flags, mode_t mode = 0);

/// `OpenWithoutWaiting` of a path that must name a regular file: a directory is refused with
/// EISDIR, anything else that is no regular file (a FIFO, socket or device) with EACCES.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0);

}  // namespace Quarn::Impl
