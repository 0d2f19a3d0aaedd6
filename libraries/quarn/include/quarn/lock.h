#pragma once

#include <pthread.h>

#include "quarn/export.h"

namespace Quarn {

/// An in-process critical section. Recursive: the owning thread may lock again and must then
/// unlock as often. Every operation is const, so a `Cs` can be locked through a const reference.
class QUARN_API Cs {
public:
    Cs();
    /// Destroys the critical section; it must not be held.
    ~Cs();
    Cs(const Cs&) = delete;
    Cs& operator=(const Cs&) = delete;

    /// Enters the critical section, waiting as long as needed.
    void Lock() const;
    /// Enters without waiting if possible: nonzero if entered, 0 if another thread holds it.
    int TryLock() const;
    /// Leaves the critical section once.
    void Unlock() const;

private:
    mutable pthread_mutex_t m_mutex;
};

/// Scoped lock on a `Cs`: locks it on construction and unlocks it on destruction. The `Cs` is not
/// owned and must outlive the locker.
class QUARN_API CsLocker {
public:
    explicit CsLocker(const Cs& cs);
    ~CsLocker();
    CsLocker(const CsLocker&) = delete;
    CsLocker& operator=(const CsLocker&) = delete;

private:
    const Cs* m_pCs;
};

}  // namespace Quarn
