/*
 * Opens a named shared-memory segment, lets the first holder initialise it and removes its name
 * when the last one closes. Open retries around Attach, which checks the file and holds the guard
 * lock while AttachGuarded decides between a fresh and a live segment. The descriptor has to stay
 * open as long as the mapping, because the holder lock that marks the segment as in use lives on
 * it.
 */
#include "shared_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "holder_lock.h"

namespace Quarn::Impl {

namespace {

constexpr uint32_t kMagic = 0x4E595351;  // "QSYN"
// The mapping starts on a page boundary, so the core is aligned to 64 bytes.
constexpr size_t kCoreOffset = 64;
constexpr int kMaxAttempts = 64;

struct SegmentHeader {
    uint32_t nMagic;
    uint32_t nKind;
    uint32_t nNameLength;  // in wide characters, stored after the core
    uint32_t nCoreSize;
};
static_assert(sizeof(SegmentHeader) <= kCoreOffset);

// Rounds the core size up so that the name starts aligned: with a 4-byte wchar_t, a core of 41
// bytes takes 44 and the name begins at 108.
size_t NameOffset(size_t nCoreSize) {
    return kCoreOffset + (nCoreSize + alignof(wchar_t) - 1) / alignof(wchar_t) * alignof(wchar_t);
}

size_t SegmentSize(size_t nCoreSize, size_t nNameLength) {
    return NameOffset(nCoreSize) + nNameLength * sizeof(wchar_t);
}

// FNV-1a over the code points; the full name is kept in the segment and compared, so a
// collision makes an open fail instead of sharing the wrong object.
uint64_t HashName(const std::wstring& strName) {
    uint64_t hash = kFnvOffsetBasis;
    for (wchar_t ch : strName) {
        const auto value = static_cast<uint32_t>(ch);
        // Shifts fix the order at low byte first, whatever the machine's byte order, so 'A' feeds
        // 41 00 00 00.
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        hash = Fnv1a(bytes, sizeof bytes, hash);
    }
    return hash;
}

// A regular file of this user that nobody else may read or write.
bool IsPrivateFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

// A failed fstat gives -1, which matches no segment size, so the caller needs no separate error
// check.
off_t FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Needs a mapping already known to be SegmentSize bytes for this core and name; otherwise the name
// comparison could read past its end.
bool HoldsObject(const unsigned char* pMap, const std::wstring& strName, uint32_t nKind,
                 size_t nCoreSize) {
    SegmentHeader header;
    std::memcpy(&header, pMap, sizeof header);
    return header.nMagic == kMagic && header.nKind == nKind && header.nCoreSize == nCoreSize &&
           header.nNameLength == strName.size() &&
           std::memcmp(pMap + NameOffset(nCoreSize), strName.data(),
                       strName.size() * sizeof(wchar_t)) == 0;
}

void WriteHeader(unsigned char* pMap, const std::wstring& strName, uint32_t nKind,
                 size_t nCoreSize) {
    const SegmentHeader header{kMagic, nKind, static_cast<uint32_t>(strName.size()),
                               static_cast<uint32_t>(nCoreSize)};
    std::memcpy(pMap + NameOffset(nCoreSize), strName.data(), strName.size() * sizeof(wchar_t));
    std::memcpy(pMap, &header, sizeof header);
}

}  // namespace

std::string SharedSegment::ShmName(const std::wstring& strName) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "/quarn-%u-sync-%016llx", static_cast<unsigned>(geteuid()),
                  static_cast<unsigned long long>(HashName(strName)));
    return buffer;
}

void* SharedSegment::Open(const std::wstring& strName, uint32_t nKind, size_t nCoreSize,
                          bool bCreate, const std::function<void(void*)>& init) {
    Close();
    m_strShmName = ShmName(strName);
    for (int nAttempt = 0; nAttempt < kMaxAttempts; ++nAttempt) {
        const int fd = shm_open(m_strShmName.c_str(),
                                O_RDWR | O_NOFOLLOW | O_CLOEXEC | (bCreate ? O_CREAT : 0), 0600);
        if (fd < 0)
            return nullptr;
        const Outcome outcome = Attach(fd, strName, nKind, nCoreSize, bCreate, init);
        if (outcome == Outcome::kAttached) {
            m_fd = fd;
            m_nPid = getpid();
            return static_cast<unsigned char*>(m_pMap) + kCoreOffset;
        }
        close(fd);
        if (outcome == Outcome::kFailed)
            return nullptr;
    }
    return nullptr;
}

SharedSegment::Outcome SharedSegment::Attach(int fd, const std::wstring& strName, uint32_t nKind,
                                             size_t nCoreSize, bool bCreate,
                                             const std::function<void(void*)>& init) {
    // Without O_EXCL, shm_open may have returned an object that someone else created, so owner and
    // mode are checked before its contents are used.
    if (!IsPrivateFile(fd) || !SetByteLock(fd, kGuardByte, F_WRLCK, true)) {
        return Outcome::kFailed;
    }
    const Outcome outcome = AttachGuarded(fd, strName, nKind, nCoreSize, bCreate, init);
    SetByteLock(fd, kGuardByte, F_UNLCK, false);
    return outcome;
}

SharedSegment::Outcome SharedSegment::AttachGuarded(int fd, const std::wstring& strName,
                                                    uint32_t nKind, size_t nCoreSize, bool bCreate,
                                                    const std::function<void(void*)>& init) {
    if (IsUnlinked(fd))
        return Outcome::kRetry;
    const size_t nSize = SegmentSize(nCoreSize, strName.size());
    // No other holder: the segment is new, or its last holder died without closing it.
    const bool bFresh = SetByteLock(fd, kHolderByte, F_WRLCK, false);
    // An open-only call has nothing live to join, so it clears the leftover name. A creator that
    // had just opened the same file then finds it unlinked and retries.
    if (bFresh && !bCreate) {
        shm_unlink(m_strShmName.c_str());
        return Outcome::kFailed;
    }
    // Cutting to zero first discards what a dead holder left, so init starts from zero bytes.
    if (bFresh && (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(nSize)) != 0)) {
        return Outcome::kFailed;
    }
    // Turns the exclusive lock into a share, or adds a share to a live segment. The size is
    // compared before mapping because touching pages beyond the file's end raises SIGBUS.
    if (!SetByteLock(fd, kHolderByte, F_RDLCK, false) ||
        FileSize(fd) != static_cast<off_t>(nSize)) {
        return Outcome::kFailed;
    }
    void* pMap = mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pMap == MAP_FAILED)
        return Outcome::kFailed;
    auto* pBytes = static_cast<unsigned char*>(pMap);
    if (bFresh) {
        init(pBytes + kCoreOffset);
        WriteHeader(pBytes, strName, nKind, nCoreSize);
    } else if (!HoldsObject(pBytes, strName, nKind, nCoreSize)) {
        munmap(pMap, nSize);
        return Outcome::kFailed;
    }
    m_pMap = pMap;
    m_nSize = nSize;
    return Outcome::kAttached;
}

void SharedSegment::Close() {
    if (m_fd < 0)
        return;
    munmap(m_pMap, m_nSize);
    m_pMap = nullptr;
    m_nSize = 0;
    // The guard keeps openers out while this holder gives up its share and probes for others: the
    // exclusive lock succeeds only if no other share is left. The unlink check spares a newer
    // segment that has since taken the same name.
    if (m_nPid == getpid() && SetByteLock(m_fd, kGuardByte, F_WRLCK, true)) {
        SetByteLock(m_fd, kHolderByte, F_UNLCK, false);
        if (SetByteLock(m_fd, kHolderByte, F_WRLCK, false) && !IsUnlinked(m_fd)) {
            shm_unlink(m_strShmName.c_str());
        }
    }
    close(m_fd);
    m_fd = -1;
}

}  // namespace Quarn::Impl
