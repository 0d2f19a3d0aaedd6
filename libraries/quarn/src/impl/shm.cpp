#include "quarn/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "holder_lock.h"
#include "quarn/convert.h"
#include "shmobject.h"

namespace Quarn {

namespace Impl {

namespace {

// The file system allows 255 bytes per name; leave room for the prefix.
constexpr std::size_t kMaxEncodedName = 200;
constexpr std::size_t kCutEncodedName = kMaxEncodedName - 17;  // '~' and 16 hex digits follow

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
                      static_cast<unsigned long long>(Impl::Fnv1a(
                          reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size())));
        encoded.resize(kCutEncodedName);
        encoded += szHash;
    }
    return encoded;
}

using Impl::IsUnlinked;
using Impl::kGuardByte;
using Impl::kHolderByte;
using Impl::SetByteLock;

/// Opens (or creates) the object read-write; -1 with errno set, or the descriptor.
int OpenOnce(const std::string& strName, bool bCreate) {
    // glibc's shm_open adds O_NOFOLLOW and O_CLOEXEC.
    if (bCreate) {
        const int fd = shm_open(strName.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            fchmod(fd, S_IRUSR | S_IWUSR);  // exactly 0600, whatever the umask
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return shm_open(strName.c_str(), O_RDWR, 0);
}

/// A regular file of this user.
bool IsOwnFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

enum class Outcome { kHeld, kRetry, kFailed };

/// Under the guard: joins the holders of the object open as `fd`. An object that no handle holds
/// is still being created while it has no size (then `Create` gives it `nSize` bytes); one with a
/// size was left by processes that died without closing it, and `Create` removes its name and
/// starts again (views that survive keep their memory). `Open` finds neither.
Outcome JoinHolders(int fd, const std::string& strName, bool bCreate, std::size_t nSize) {
    if (IsUnlinked(fd))
        return Outcome::kRetry;  // its last handle closed between our open and our guard
    if (SetByteLock(fd, kHolderByte, F_WRLCK, false)) {
        if (!bCreate) {
            errno = ENOENT;
            return Outcome::kFailed;
        }
        struct stat st;
        if (fstat(fd, &st) != 0)
            return Outcome::kFailed;
        if (st.st_size != 0) {
            shm_unlink(strName.c_str());
            return Outcome::kRetry;
        }
        if (ftruncate(fd, static_cast<off_t>(nSize)) != 0)
            return Outcome::kFailed;
    }
    return SetByteLock(fd, kHolderByte, F_RDLCK, false) ? Outcome::kHeld : Outcome::kFailed;
}

}  // namespace

std::string SharedObjectName(const char* pszKind, const wchar_t* pszName) {
    return "/quarn." + std::to_string(geteuid()) + "." + pszKind + "." + EncodeName(pszName);
}

int AcquireSharedObject(const std::string& strName, bool bCreate, std::size_t nSize) {
    for (int nAttempt = 0; nAttempt < 100; ++nAttempt) {
        const int fd = OpenOnce(strName, bCreate);
        if (fd < 0) {
            if (errno == ENOENT && bCreate)
                continue;  // removed between the two opens
            return -1;
        }
        if (!IsOwnFile(fd)) {
            close(fd);
            errno = EACCES;
            return -1;
        }
        Outcome outcome = Outcome::kFailed;
        int error = errno;
        if (SetByteLock(fd, kGuardByte, F_WRLCK, true)) {
            outcome = JoinHolders(fd, strName, bCreate, nSize);
            error = errno;
            if (outcome != Outcome::kHeld)
                SetByteLock(fd, kHolderByte, F_UNLCK, false);  // before others may look again
            SetByteLock(fd, kGuardByte, F_UNLCK, false);
        }
        if (outcome == Outcome::kHeld)
            return fd;
        close(fd);
        if (outcome == Outcome::kFailed) {
            errno = error;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

void ReleaseSharedObject(int fd, const std::string& strName) {
    if (SetByteLock(fd, kGuardByte, F_WRLCK, true)) {
        SetByteLock(fd, kHolderByte, F_UNLCK, false);
        if (SetByteLock(fd, kHolderByte, F_WRLCK, false) && !IsUnlinked(fd))
            shm_unlink(strName.c_str());
    }
    close(fd);
}

}  // namespace Impl

namespace {

// Views and their lengths: munmap needs the length, Unmap gets only the address. Views outlive
// the `Shm` objects that mapped them, so the table is process-wide (and never destroyed, so that
// views can still be unmapped during static destruction).
class ViewTable {
public:
    void Add(void* pView, std::size_t nSize) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_views[pView] = nSize;
    }
    /// Removes `pView`; its length, or 0 if it is not a view.
    std::size_t Remove(void* pView) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_views.find(pView);
        if (it == m_views.end())
            return 0;
        const std::size_t nSize = it->second;
        m_views.erase(it);
        return nSize;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<void*, std::size_t> m_views;
};

ViewTable& Views() {
    static ViewTable* pTable = new ViewTable;
    return *pTable;
}

}  // namespace

Shm::Shm() : m_hSection(-1), m_bReadOnly(0), m_nOwner(0) {}

Shm::~Shm() {
    Close();
}

int Shm::Create(std::uint32_t nSize, const wchar_t* pszName, int bReadOnly, int bZeroFill) {
    if (IsOpened() || nSize == 0)
        return 0;
    std::string strObjectName;
    int fd;
    if (pszName && *pszName) {
        strObjectName = Impl::SharedObjectName("shm", pszName);
        fd = Impl::AcquireSharedObject(strObjectName, true, nSize);
    } else {
        fd = memfd_create("quarn-shm", MFD_CLOEXEC);
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(nSize)) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return 0;
    Adopt(fd, std::move(strObjectName), bReadOnly);
    if (!m_bReadOnly && bZeroFill) {
        std::size_t nViewSize = 0;
        if (std::uint8_t* pView = MapView(nViewSize)) {
            std::memset(pView, 0, nSize < nViewSize ? nSize : nViewSize);
            Unmap(pView);
        }
    }
    return 1;
}

int Shm::Open(const wchar_t* pszName, int bReadOnly) {
    if (IsOpened() || !pszName || !*pszName)
        return 0;
    std::string strObjectName = Impl::SharedObjectName("shm", pszName);
    const int fd = Impl::AcquireSharedObject(strObjectName, false, 0);
    if (fd < 0)
        return 0;
    Adopt(fd, std::move(strObjectName), bReadOnly);
    return 1;
}

int Shm::IsOpened() const {
    return m_hSection >= 0 ? 1 : 0;
}

std::uint8_t* Shm::Map() {
    std::size_t nSize = 0;
    return MapView(nSize);
}

int Shm::Unmap(std::uint8_t* pView) {
    if (!pView)
        return 0;
    const std::size_t nSize = Views().Remove(pView);
    if (nSize == 0)
        return 0;
    return munmap(pView, nSize) == 0 ? 1 : 0;
}

void Shm::Close() {
    if (IsOpened()) {
        if (!m_strObjectName.empty() && m_nOwner == getpid()) {
            Impl::ReleaseSharedObject(m_hSection, m_strObjectName);
        } else {
            close(m_hSection);
        }
        m_hSection = -1;
        m_strObjectName.clear();
    }
    m_bReadOnly = 0;
}

std::uint8_t* Shm::MapView(std::size_t& nSize) {
    struct stat st;
    if (!IsOpened() || fstat(m_hSection, &st) != 0 || st.st_size <= 0)
        return nullptr;
    nSize = static_cast<std::size_t>(st.st_size);
    const int nProtection = m_bReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* pView = mmap(nullptr, nSize, nProtection, MAP_SHARED, m_hSection, 0);
    if (pView == MAP_FAILED)
        return nullptr;
    Views().Add(pView, nSize);
    return static_cast<std::uint8_t*>(pView);
}

void Shm::Adopt(int fd, std::string strObjectName, int bReadOnly) {
    m_hSection = fd;
    m_bReadOnly = bReadOnly ? 1 : 0;
    m_strObjectName = std::move(strObjectName);
    m_nOwner = getpid();
}

}  // namespace Quarn
