// Opening user paths without waiting at the open, and only as regular files where asked.

#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Quarn::Impl {

int OpenWithoutWaiting(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int OpenRegularFile(const char* path, int flags, mode_t mode) {
    const int fd = OpenWithoutWaiting(path, flags, mode);
    if (fd < 0) {
        if (errno == ENXIO) {
            errno = EACCES;  // a FIFO without a reader, or a device that is not there
        }
        return -1;
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (known && S_ISREG(info.st_mode)) {
        return fd;
    }
    const int error = !known ? errno : S_ISDIR(info.st_mode) ? EISDIR : EACCES;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace Quarn::Impl
