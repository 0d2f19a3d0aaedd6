// Named per-user POSIX shared-memory objects: naming, the label check, acquire and release, and
// the mapped segments of the named synchronisation objects.

#include "named_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "quarn/convert.h"

namespace Quarn::Impl {

namespace {

constexpr std::uint32_t kMagic = 0x424F4E51;  // "QNOB"
constexpr int kMaxAttempts = 100;

// The file system allows 255 bytes per name; leave room for the prefix.
constexpr std::size_t kMaxEncodedName = 200;
constexpr std::size_t kCutEncodedName = kMaxEncodedName - 17;  // '~' and 16 hex digits follow

struct Label {
    std::uint32_t nMagic;
    std::uint32_t nKind;
    std::uint64_t nNameLength;  // in wide characters, stored right after the label
};

bool IsPlainNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

/// True for a wide element that UTF-8 can carry (not a surrogate, not above U+10FFFF).
bool IsScalarValue(wchar_t c) {
    const auto v = static_cast<std::uint32_t>(c);
    return v < 0xD800 || (v > 0xDFFF && v <= 0x10FFFF);
}

std::string EncodeName(const wchar_t* pszName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const wchar_t* p = pszName; *p; ++p) {
        if (!IsScalarValue(*p)) {
            // UTF-8 would make it U+FFFD; no other escape starts with two '%'.
            char szEscape[11];
            std::snprintf(szEscape, sizeof szEscape, "%%%%%08X", static_cast<unsigned>(*p));
            encoded += szEscape;
            continue;
        }
        for (const unsigned char c : wcs_to_utf8(std::wstring(1, *p))) {
            if (IsPlainNameByte(c)) {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += kHex[c >> 4];
                encoded += kHex[c & 0xF];
            }
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        char szHash[18];
        std::snprintf(szHash, sizeof szHash, "~%016llx",
                      static_cast<unsigned long long>(HashName(pszName)));
        encoded.resize(kCutEncodedName);
        encoded += szHash;
    }
    return encoded;
}

std::size_t PageSize() {
    static const auto s_nPageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return s_nPageSize;
}

/// The payload's offset behind the label of a name of `nNameLength` wide characters.
std::size_t PayloadOffset(std::uint64_t nNameLength) {
    const std::size_t nLabelSize = sizeof(Label) + nNameLength * sizeof(wchar_t);
    return (nLabelSize + PageSize() - 1) / PageSize() * PageSize();
}

/// The label of `id`; the object holds it at offset 0 with the name right after it.
Label LabelOf(const NamedObjectId& id) {
    return {kMagic, id.nKind, id.strName.size()};
}

/// The size of the label of `id` with its name.
std::size_t LabelSize(const NamedObjectId& id) {
    return sizeof(Label) + id.strName.size() * sizeof(wchar_t);
}

/// Writes the label of `id` and its name at offset 0.
bool WriteLabel(int fd, const NamedObjectId& id) {
    Label label = LabelOf(id);
    iovec parts[] = {{&label, sizeof label},
                     {const_cast<wchar_t*>(id.strName.data()), LabelSize(id) - sizeof label}};
    return pwritev(fd, parts, 2, 0) == static_cast<ssize_t>(LabelSize(id));
}

/// True when the object holds the label of `id` and its name.
bool HoldsLabel(int fd, const NamedObjectId& id) {
    const Label expected = LabelOf(id);
    Label held{};
    std::wstring strName(id.strName.size(), L'\0');
    iovec parts[] = {{&held, sizeof held}, {strName.data(), LabelSize(id) - sizeof held}};
    return preadv(fd, parts, 2, 0) == static_cast<ssize_t>(LabelSize(id)) &&
           held.nMagic == expected.nMagic && held.nKind == expected.nKind &&
           held.nNameLength == expected.nNameLength && strName == id.strName;
}

/// True when the object behind `fd` has lost its name (or cannot be examined).
bool IsUnlinked(int fd) {
    struct stat st {};
    return fstat(fd, &st) != 0 || st.st_nlink == 0;
}

/// A regular file of this user that nobody else may read or write.
bool IsPrivateFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

/// Opens (or creates, with mode 0600 whatever the umask) the object read-write; -1 with errno set,
/// or the descriptor.
int OpenOnce(const std::string& strObjectName, bool bCreate) {
    // glibc's shm_open adds O_NOFOLLOW and O_CLOEXEC.
    if (bCreate) {
        const int fd =
            shm_open(strObjectName.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            fchmod(fd, S_IRUSR | S_IWUSR);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return shm_open(strObjectName.c_str(), O_RDWR, 0);
}

enum class Outcome { kHeld, kRetry, kFailed };

/// Gives a fresh object (no size yet, the holder byte write-locked) its size, label and payload.
bool Build(int fd, const NamedObjectId& id, std::size_t nPayloadSize, const NamedObjectInit& init) {
    const std::size_t nOffset = PayloadOffset(id.strName.size());
    return ftruncate(fd, static_cast<off_t>(nOffset + nPayloadSize)) == 0 && WriteLabel(fd, id) &&
           (!init || init(fd, nOffset));
}

/// Under the guard: joins the holders of the object open as `fd`. An object that no handle holds
/// is still being created while it has no size (then a create builds it); one with a size was
/// left by processes that died without closing it, and its name is removed.
Outcome JoinHolders(int fd, const NamedObjectId& id, NamedMode mode, std::size_t nPayloadSize,
                    const NamedObjectInit& init) {
    const bool bCreate = mode != NamedMode::kOpenOnly;
    if (IsUnlinked(fd)) {
        return Outcome::kRetry;  // its last handle closed between our open and our guard
    }
    if (SetByteLock(fd, kHolderByte, F_WRLCK, false)) {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            return Outcome::kFailed;
        }
        if (st.st_size != 0) {
            shm_unlink(id.strObjectName.c_str());
            if (bCreate) {
                return Outcome::kRetry;
            }
        }
        if (!bCreate) {
            errno = ENOENT;
            return Outcome::kFailed;
        }
        if (!Build(fd, id, nPayloadSize, init)) {
            return Outcome::kFailed;
        }
    } else if (mode == NamedMode::kCreateOnly || !HoldsLabel(fd, id)) {
        errno = EEXIST;  // a live object of the name, or one of another kind or name
        return Outcome::kFailed;
    }
    return SetByteLock(fd, kHolderByte, F_RDLCK, false) ? Outcome::kHeld : Outcome::kFailed;
}

void* MapCore(int fd, std::size_t nOffset, std::size_t nCoreSize) {
    void* pCore = mmap(nullptr, nCoreSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                       static_cast<off_t>(nOffset));
    return pCore == MAP_FAILED ? nullptr : pCore;
}

}  // namespace

bool SetByteLock(int fd, off_t nByte, short nType, bool bWait) {
    struct flock lock {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = nByte;
    lock.l_len = 1;
    while (fcntl(fd, bWait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::uint64_t HashName(std::wstring_view strName) {
    std::uint64_t nHash = 0xcbf29ce484222325ULL;
    for (const wchar_t ch : strName) {
        const auto nValue = static_cast<std::uint32_t>(ch);
        for (int i = 0; i < 4; ++i) {
            nHash = (nHash ^ ((nValue >> (8 * i)) & 0xFF)) * 0x100000001b3ULL;
        }
    }
    return nHash;
}

std::string ShmObjectName(const wchar_t* pszName) {
    return "/quarn." + std::to_string(geteuid()) + ".shm." + EncodeName(pszName);
}

std::string SyncObjectName(const std::wstring& strName) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "/quarn-%u-sync-%016llx", static_cast<unsigned>(geteuid()),
                  static_cast<unsigned long long>(HashName(strName)));
    return buffer;
}

NamedMode NamedModeOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::CreateOnly:
            return NamedMode::kCreateOnly;
        case OpenMode::OpenOnly:
            return NamedMode::kOpenOnly;
        case OpenMode::OpenOrCreate:
            break;
    }
    return NamedMode::kOpenOrCreate;
}

Error NamedObjectError(const char* pszWhat, std::wstring_view name, int nError) {
    return {nError, std::string(pszWhat) + " \"" + wcs_to_utf8(std::wstring(name)) +
                        "\": " + std::generic_category().message(nError)};
}

int AcquireNamedObject(const NamedObjectId& id, NamedMode mode, std::size_t nPayloadSize,
                       const NamedObjectInit& init) {
    const bool bCreate = mode != NamedMode::kOpenOnly;
    for (int nAttempt = 0; nAttempt < kMaxAttempts; ++nAttempt) {
        const int fd = OpenOnce(id.strObjectName, bCreate);
        if (fd < 0) {
            if (errno == ENOENT && bCreate) {
                continue;  // removed between the two opens
            }
            return -1;
        }
        if (!IsPrivateFile(fd)) {
            close(fd);
            errno = EACCES;
            return -1;
        }
        Outcome outcome = Outcome::kFailed;
        int error = errno;
        if (SetByteLock(fd, kGuardByte, F_WRLCK, true)) {
            outcome = JoinHolders(fd, id, mode, nPayloadSize, init);
            error = errno;
            if (outcome != Outcome::kHeld) {
                SetByteLock(fd, kHolderByte, F_UNLCK, false);  // before others may look again
            }
            SetByteLock(fd, kGuardByte, F_UNLCK, false);
        }
        if (outcome == Outcome::kHeld) {
            return fd;
        }
        close(fd);
        if (outcome == Outcome::kFailed) {
            errno = error;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

bool GetNamedPayload(int fd, std::size_t& nOffset, std::size_t& nSize) {
    Label label{};
    struct stat st {};
    if (pread(fd, &label, sizeof label, 0) != static_cast<ssize_t>(sizeof label) ||
        label.nMagic != kMagic || fstat(fd, &st) != 0) {
        return false;
    }
    const std::size_t nAt = PayloadOffset(label.nNameLength);
    if (st.st_size < static_cast<off_t>(nAt)) {
        return false;
    }
    nOffset = nAt;
    nSize = static_cast<std::size_t>(st.st_size) - nAt;
    return true;
}

void ReleaseNamedObject(int fd, const std::string& strObjectName, pid_t nOwner) {
    if (nOwner == getpid() && SetByteLock(fd, kGuardByte, F_WRLCK, true)) {
        SetByteLock(fd, kHolderByte, F_UNLCK, false);
        if (SetByteLock(fd, kHolderByte, F_WRLCK, false) && !IsUnlinked(fd)) {
            shm_unlink(strObjectName.c_str());
        }
    }
    close(fd);
}

void* NamedSegment::Open(const std::wstring& strName, std::uint32_t nKind, std::size_t nCoreSize,
                         NamedMode mode, const std::function<void(void*)>& init) {
    Close();
    const NamedObjectId id{SyncObjectName(strName), strName, nKind};
    void* pCore = nullptr;
    const int fd = AcquireNamedObject(id, mode, nCoreSize, [&](int fdFresh, std::size_t nAt) {
        pCore = MapCore(fdFresh, nAt, nCoreSize);
        if (pCore != nullptr) {
            init(pCore);
        }
        return pCore != nullptr;
    });
    if (fd < 0) {
        if (pCore != nullptr) {
            munmap(pCore, nCoreSize);
        }
        return nullptr;
    }
    std::size_t nOffset = 0, nSize = 0;
    if (pCore == nullptr) {
        if (GetNamedPayload(fd, nOffset, nSize) && nSize == nCoreSize) {
            pCore = MapCore(fd, nOffset, nCoreSize);
        } else {
            errno = EEXIST;  // the object of the name holds another core
        }
    }
    if (pCore == nullptr) {
        const int error = errno;
        ReleaseNamedObject(fd, id.strObjectName, getpid());
        errno = error;
        return nullptr;
    }
    m_strObjectName = id.strObjectName;
    m_fd = fd;
    m_nPid = getpid();
    m_pCore = pCore;
    m_nCoreSize = nCoreSize;
    return pCore;
}

void NamedSegment::Close() {
    if (m_fd < 0) {
        return;
    }
    munmap(m_pCore, m_nCoreSize);
    m_pCore = nullptr;
    m_nCoreSize = 0;
    ReleaseNamedObject(m_fd, m_strObjectName, m_nPid);
    m_fd = -1;
}

}  // namespace Quarn::Impl
