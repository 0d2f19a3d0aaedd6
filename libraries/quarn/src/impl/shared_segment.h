#pragma once

// The shared-memory segment behind a named mutex or event.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

namespace Quarn::Impl {

/// The kinds of object that a segment can hold; segments of one name but another kind are not
/// shared.
enum : uint32_t { kMutexKind = 1, kEventKind = 2, kDebugLogKind = 3 };

/// One process's mapping of the segment that holds a named synchronisation object: a small
/// header (kind, name), the object's core and the full name, in a POSIX shared-memory object of
/// the current user named "/quarn-<uid>-sync-<hash of the name>".
///
/// Lifetime: every process that has the segment mapped holds a shared OFD lock on its byte 0;
/// decisions (initialise, remove) are taken under an exclusive OFD lock on its byte 1. Whoever
/// finds no holder owns a fresh segment (a new one, or one left by a holder that died) and
/// initialises it; the last `Close` removes the name. An open that raced with the removal finds
/// its file unlinked and starts over.
class SharedSegment {
public:
    SharedSegment() = default;
    ~SharedSegment() { Close(); }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    /// Maps the segment of `strName` holding an object of `nKind` with a core of `nCoreSize`
    /// bytes; `init` constructs the core of a fresh segment. With `bCreate` false only an
    /// existing, live segment is opened. Returns the core, or null on failure (also for a
    /// segment of another kind or name).
    void* Open(const std::wstring& strName, uint32_t nKind, size_t nCoreSize, bool bCreate,
               const std::function<void(void*)>& init);
    /// Unmaps the segment; the last holder removes it. In a child made by fork the locks are the
    /// parent's (they belong to the shared open file description), so there it only unmaps.
    void Close();

    /// The POSIX name of the segment of `strName`.
    static std::string ShmName(const std::wstring& strName);

private:
    enum class Outcome { kAttached, kRetry, kFailed };

    Outcome Attach(int fd, const std::wstring& strName, uint32_t nKind, size_t nCoreSize,
                   bool bCreate, const std::function<void(void*)>& init);
    Outcome AttachGuarded(int fd, const std::wstring& strName, uint32_t nKind, size_t nCoreSize,
                          bool bCreate, const std::function<void(void*)>& init);

    std::string m_strShmName;
    int m_fd = -1;
    pid_t m_nPid = 0;  // the process that opened the segment
    void* m_pMap = nullptr;
    size_t m_nSize = 0;
};

}  // namespace Quarn::Impl
