#include "fdio.h"

#include <unistd.h>

#include <cerrno>

namespace Corvane {
namespace {

template <typename Data, typename Op>
size_t Transfer(int fd, Data* pData, size_t nSize, Op op) {
    size_t nDone = 0;
    while (nDone < nSize) {
        ssize_t n = op(fd, pData + nDone, nSize - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        nDone += static_cast<size_t>(n);
    }
    return nDone;
}

}  // namespace

size_t ReadFully(int fd, char* pData, size_t nSize) {
    return Transfer(fd, pData, nSize, read);
}

size_t WriteFully(int fd, const char* pData, size_t nSize) {
    return Transfer(fd, pData, nSize, write);
}

}  // namespace Corvane
