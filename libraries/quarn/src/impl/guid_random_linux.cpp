// Random bytes from the kernel's random source (Linux).

#include <sys/random.h>

#include <cerrno>

#include "guid_random.h"

namespace Quarn::Impl {

int FillSystemRandom(void* pBuffer, std::size_t nSize) {
    auto* p = static_cast<unsigned char*>(pBuffer);
    while (nSize > 0) {
        // One call may deliver fewer bytes than asked, or be interrupted by a signal before
        // delivering any, so the loop advances by what arrived until nothing remains.
        const ssize_t n = getrandom(p, nSize, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        p += n;
        nSize -= static_cast<std::size_t>(n);
    }
    return 1;
}

}  // namespace Quarn::Impl
