// Shared-memory blocks on named objects or anonymous memory files, and their views.

#include "quarn/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "named_object.h"

namespace Quarn {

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
        if (it == m_views.end()) {
            return 0;
        }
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

// The descriptor of the block `strName` (an anonymous memory file for an empty name) obtained as
// `mode` says, with the POSIX name of a named one in `strObjectName`; -1 with errno set.
int ObtainBlock(std::size_t nSize, const std::wstring& strName, OpenMode mode,
                std::string& strObjectName) {
    const bool bMake = mode != OpenMode::OpenOnly;
    if (strName.find(L'\0') != std::wstring::npos || (bMake && nSize == 0) ||
        (!bMake && strName.empty())) {
        errno = EINVAL;
        return -1;
    }
    if (bMake && nSize > UINT32_MAX) {
        errno = EFBIG;
        return -1;
    }
    if (!strName.empty()) {
        strObjectName = Impl::ShmObjectName(strName.c_str());
        return Impl::AcquireNamedObject({strObjectName, strName, Impl::kShmKind},
                                        Impl::NamedModeOf(mode), bMake ? nSize : 0);
    }
    const int fd = memfd_create("quarn-shm", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(nSize)) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

Shm::Shm() : m_hSection(-1), m_bReadOnly(0), m_nOwner(0) {}

Shm::~Shm() {
    Close();
}

int Shm::Create(std::uint32_t nSize, const wchar_t* pszName, int bReadOnly, int bZeroFill) {
    return Create(nSize, pszName ? pszName : L"", OpenMode::OpenOrCreate, bReadOnly != 0,
                  bZeroFill != 0)
               ? 1
               : 0;
}

int Shm::Open(const wchar_t* pszName, int bReadOnly) {
    return pszName && Create(0, pszName, OpenMode::OpenOnly, bReadOnly != 0, false) ? 1 : 0;
}

Expected<void> Shm::Create(std::size_t nSize, std::wstring_view name, OpenMode mode, bool bReadOnly,
                           bool bZeroFill) {
    if (IsOpened()) {
        return Impl::NamedObjectError("shared memory", name, EBUSY);
    }
    std::string strObjectName;
    const int fd = ObtainBlock(nSize, std::wstring(name), mode, strObjectName);
    if (fd < 0) {
        return Impl::NamedObjectError("shared memory", name, errno);
    }
    Adopt(fd, std::move(strObjectName), bReadOnly);
    if (!m_bReadOnly && bZeroFill) {
        std::size_t nViewSize = 0;
        if (std::uint8_t* pView = MapView(nViewSize)) {
            std::memset(pView, 0, nSize < nViewSize ? nSize : nViewSize);
            Unmap(pView);
        }
    }
    return {};
}

int Shm::IsOpened() const {
    return m_hSection >= 0 ? 1 : 0;
}

std::uint8_t* Shm::Map() {
    std::size_t nSize = 0;
    return MapView(nSize);
}

int Shm::Unmap(std::uint8_t* pView) {
    if (!pView) {
        return 0;
    }
    const std::size_t nSize = Views().Remove(pView);
    if (nSize == 0) {
        return 0;
    }
    return munmap(pView, nSize) == 0 ? 1 : 0;
}

void Shm::Close() {
    if (IsOpened()) {
        if (!m_strObjectName.empty()) {
            Impl::ReleaseNamedObject(m_hSection, m_strObjectName, m_nOwner);
        } else {
            close(m_hSection);
        }
        m_hSection = -1;
        m_strObjectName.clear();
    }
    m_bReadOnly = 0;
}

std::uint8_t* Shm::MapView(std::size_t& nSize) {
    if (!IsOpened()) {
        return nullptr;
    }
    std::size_t nOffset = 0;
    struct stat st;
    if (!m_strObjectName.empty()) {
        if (!Impl::GetNamedPayload(m_hSection, nOffset, nSize)) {
            return nullptr;
        }
    } else if (fstat(m_hSection, &st) == 0) {
        nSize = static_cast<std::size_t>(st.st_size);
    } else {
        return nullptr;
    }
    if (nSize == 0) {
        return nullptr;
    }
    const int nProtection = m_bReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* pView =
        mmap(nullptr, nSize, nProtection, MAP_SHARED, m_hSection, static_cast<off_t>(nOffset));
    if (pView == MAP_FAILED) {
        return nullptr;
    }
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
