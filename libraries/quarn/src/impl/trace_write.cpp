// Writing a whole buffer to a descriptor, for the traces and the debug log.

#include "trace_write.h"

#include <unistd.h>

#include <cerrno>

namespace Quarn::Impl {

bool WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace Quarn::Impl
