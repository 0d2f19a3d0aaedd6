/*
 * Takes byte locks through fcntl, detects lost names by a link count of zero, and hashes bytes so
 * that a result can seed the next call.
 */
#include "holder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace Quarn::Impl {

bool SetByteLock(int fd, off_t nByte, short nType, bool bWait) {
    // Zeroed because open-file-description locks need `l_pid` to be 0; otherwise fcntl fails with
    // EINVAL.
    struct flock lock {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = nByte;
    lock.l_len = 1;
    while (fcntl(fd, bWait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool IsUnlinked(int fd) {
    struct stat st {};
    return fstat(fd, &st) != 0 || st.st_nlink == 0;
}

std::uint64_t Fnv1a(const unsigned char* pBytes, std::size_t nSize, std::uint64_t nHash) {
    for (std::size_t i = 0; i < nSize; ++i)
        nHash = (nHash ^ pBytes[i]) * 0x100000001b3ULL;
    return nHash;
}

}  // namespace Quarn::Impl
