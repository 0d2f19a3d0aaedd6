// Random bytes from the kernel's random generator.

#include "randombytes.h"

#include <sys/random.h>

#include <cerrno>

namespace Corvane {

bool FillRandom(void* pBuffer, size_t nSize) {
    auto* p = static_cast<unsigned char*>(pBuffer);
    while (nSize > 0) {
        ssize_t n = getrandom(p, nSize, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        p += n;
        nSize -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace Corvane
