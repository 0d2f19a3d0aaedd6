// Critical sections, mutexes and events, named ones in shared segments, and handle waits.

#include "quarn/lock.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <type_traits>

#include "lock_event.h"
#include "lock_wait.h"
#include "named_object.h"

namespace Quarn {

// A `Cs` is an adaptive (briefly spinning) mutex with the owner and the depth kept beside it:
// under contention a short critical section is then usually taken without sleeping in the
// kernel, which glibc's recursive mutex type cannot offer.

namespace {

// The members of a `Cs` as the real types: the layout that its opaque storage keeps.
struct CsLayout {
    pthread_mutex_t mutex;
    std::atomic<pthread_t> nOwner;
    unsigned int nDepth;
};

// The pthread mutex in a `Cs`'s opaque storage.
pthread_mutex_t* NativeMutex(unsigned char* pStorage) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(pStorage));
}

}  // namespace

Cs::Cs() {
    // The header keeps the mutex and the owner opaque: the layout must stay that of the real types.
    static_assert(sizeof(Cs) == sizeof(CsLayout) && alignof(Cs) == alignof(CsLayout));
    static_assert(offsetof(Cs, m_mutex) == offsetof(CsLayout, mutex));
    static_assert(sizeof(m_mutex) == sizeof(pthread_mutex_t));
    static_assert(offsetof(Cs, m_nOwner) == offsetof(CsLayout, nOwner));
    static_assert(std::is_same_v<decltype(m_nOwner), decltype(CsLayout::nOwner)>);
    static_assert(offsetof(Cs, m_nDepth) == offsetof(CsLayout, nDepth));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(new (m_mutex) pthread_mutex_t, &attr);
    pthread_mutexattr_destroy(&attr);
}

Cs::~Cs() {
    pthread_mutex_destroy(NativeMutex(m_mutex));
}

bool Cs::EnterAgain() const {
    // Only the owner itself can find its own id here; any other thread sees another value.
    if (m_nOwner.load(std::memory_order_relaxed) != pthread_self()) {
        return false;
    }
    ++m_nDepth;
    return true;
}

void Cs::Enter() const {
    m_nOwner.store(pthread_self(), std::memory_order_relaxed);
    m_nDepth = 1;
}

void Cs::Lock() const {
    if (EnterAgain()) {
        return;
    }
    pthread_mutex_lock(NativeMutex(m_mutex));
    Enter();
}

int Cs::TryLock() const {
    if (EnterAgain()) {
        return 1;
    }
    if (pthread_mutex_trylock(NativeMutex(m_mutex)) != 0) {
        return 0;
    }
    Enter();
    return 1;
}

void Cs::Unlock() const {
    if (--m_nDepth != 0) {
        return;
    }
    m_nOwner.store(pthread_t{}, std::memory_order_relaxed);
    pthread_mutex_unlock(NativeMutex(m_mutex));
}

CsLocker::CsLocker(const Cs& cs) : m_pCs(&cs) {
    m_pCs->Lock();
}

CsLocker::~CsLocker() {
    m_pCs->Unlock();
}

namespace {

using Impl::EventCore;
using Impl::FromHandle;
using Impl::ToHandle;
using Impl::WaitObject;

using Impl::kEventKind;
using Impl::kMutexKind;
// How often a lock without a time-out tries before it sleeps: about 50 to 100 us of trying.
constexpr int kSpinTries = 1000;

// The calling thread's id, kept per thread: gettid is a real system call, and a mutex asks for
// the id on every lock and unlock. The child of a fork runs on a thread with a new id, so the
// kept id is forgotten there (the forking thread is the child's only thread).
thread_local pid_t t_nThreadId = 0;

pid_t CurrentThreadId() {
    if (t_nThreadId == 0) {
        static const int registered = pthread_atfork(nullptr, nullptr, [] { t_nThreadId = 0; });
        (void)registered;
        t_nThreadId = gettid();
    }
    return t_nThreadId;
}

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Locks, first trying for a short while without sleeping: a mutex usually guards a short
// stretch, and a waiter put to sleep costs its owner a wake-up call on unlock and itself the
// time until it runs again, both often longer than the stretch. The tries are bounded, so a long
// hold still ends in a sleeping wait. The result is that of pthread_mutex_lock (EOWNERDEAD for a
// mutex taken over from a dead owner).
int SpinThenLock(pthread_mutex_t* pMutex) {
    for (int nTry = 0; nTry < kSpinTries; ++nTry) {
        const int nResult = pthread_mutex_trylock(pMutex);
        if (nResult != EBUSY) {
            return nResult;
        }
        SpinPause();
    }
    return pthread_mutex_lock(pMutex);
}

bool IsNamed(const wchar_t* pszName) {
    return pszName != nullptr && *pszName != L'\0';
}

// A recursive, robust pthread mutex, process-shared when it lies in a named segment.
struct MutexCore {
    pthread_mutex_t mutex;

    explicit MutexCore(bool bShared) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_setpshared(&attr,
                                     bShared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE);
        pthread_mutex_init(&mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~MutexCore() { pthread_mutex_destroy(&mutex); }
    MutexCore(const MutexCore&) = delete;
    MutexCore& operator=(const MutexCore&) = delete;
};

// The object behind a mutex or event handle: its core lies in the object for an unnamed one and
// in the named segment otherwise (where it is shared and never destroyed).
template <class Core>
class SyncObject : public WaitObject {
public:
    // Places the core; `args` construct a new one (the last constructor argument, `bShared`, is
    // added here). Returns false when the named object cannot be created or opened.
    template <class... Args>
    bool Place(const wchar_t* pszName, uint32_t nKind, Impl::NamedMode mode, Args... args) {
        if (!IsNamed(pszName)) {
            m_pCore = &m_own.emplace(args..., false);
            return true;
        }
        void* pCore = m_segment.Open(pszName, nKind, sizeof(Core), mode,
                                     [&](void* pAt) { new (pAt) Core(args..., true); });
        m_pCore = static_cast<Core*>(pCore);
        return m_pCore != nullptr;
    }

protected:
    Core* m_pCore = nullptr;

private:
    std::optional<Core> m_own;
    Impl::NamedSegment m_segment;
};

class EventObject final : public SyncObject<EventCore> {
public:
    EventCore& Core() { return *m_pCore; }
    int WaitFor(unsigned int nTimeout) override { return m_pCore->Wait(nTimeout, true); }
};

// Besides the core, tracks which thread owns the mutex through this object and how often: only
// that thread can unlock through it, and closing the object releases its locks first (a robust
// mutex must not disappear while it is on its owner's robust list).
class MutexObject final : public SyncObject<MutexCore> {
public:
    ~MutexObject() override { ReleaseOwnLocks(); }

    // 1 when owned normally, 0 otherwise (also when abandoned, though then owned).
    int Lock(unsigned int nTimeout) { return Take(nTimeout) == 0 ? 1 : 0; }
    // True when owned, abandoned or not.
    bool Own(unsigned int nTimeout) {
        const int nResult = Take(nTimeout);
        return nResult == 0 || nResult == EOWNERDEAD;
    }
    void Unlock();
    int WaitFor(unsigned int nTimeout) override { return Lock(nTimeout); }

private:
    int Acquire(unsigned int nTimeout);
    // Acquires and counts the ownership: the result of `Acquire`.
    int Take(unsigned int nTimeout);
    void ReleaseOwnLocks();

    std::atomic<pid_t> m_nOwner{0};
    unsigned int m_nCount = 0;  // touched only by the owner
};

int MutexObject::Acquire(unsigned int nTimeout) {
    pthread_mutex_t* pMutex = &m_pCore->mutex;
    if (nTimeout == kInfinite) {
        return SpinThenLock(pMutex);
    }
    if (nTimeout == 0) {
        return pthread_mutex_trylock(pMutex);
    }
    // pthread_mutex_timedlock takes the wall clock only (and is the timed lock that the thread
    // sanitizer knows); the monotonic deadline decides when the time is really up.
    const Impl::Deadline deadline(nTimeout);
    timespec tsAt{};
    while (deadline.ToRealtime(tsAt)) {
        const int nResult = pthread_mutex_timedlock(pMutex, &tsAt);
        if (nResult != ETIMEDOUT) {
            return nResult;
        }
    }
    return ETIMEDOUT;
}

int MutexObject::Take(unsigned int nTimeout) {
    const int nResult = Acquire(nTimeout);
    if (nResult == EOWNERDEAD) {
        pthread_mutex_consistent(&m_pCore->mutex);
    }
    if (nResult != 0 && nResult != EOWNERDEAD) {
        return nResult;
    }
    const pid_t nSelf = CurrentThreadId();
    if (m_nOwner.load(std::memory_order_relaxed) == nSelf) {
        ++m_nCount;
    } else {
        m_nOwner.store(nSelf, std::memory_order_relaxed);
        m_nCount = 1;
    }
    return nResult;
}

void MutexObject::Unlock() {
    if (m_nOwner.load(std::memory_order_relaxed) != CurrentThreadId()) {
        return;
    }
    if (--m_nCount == 0) {
        m_nOwner.store(0, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&m_pCore->mutex);
}

void MutexObject::ReleaseOwnLocks() {
    if (m_pCore == nullptr) {
        return;
    }
    while (m_nOwner.load(std::memory_order_relaxed) == CurrentThreadId()) {
        Unlock();
    }
}

EventObject* AsEvent(Handle hEvent) {
    return static_cast<EventObject*>(FromHandle(hEvent));
}
MutexObject* AsMutex(Handle hMutex) {
    return static_cast<MutexObject*>(FromHandle(hMutex));
}

// Creates or opens the object of a closed `Mutex` or `Event` whose handle and name are given.
// Returns 0, or the errno of the failure (EBUSY when already open, EINVAL for opening without a
// name).
template <class Object, class... Args>
int OpenObject(Handle& hObject, std::wstring& strName, const wchar_t* pszName, uint32_t nKind,
               Impl::NamedMode mode, Args... args) {
    if (hObject) {
        return EBUSY;
    }
    if (mode == Impl::NamedMode::kOpenOnly && !IsNamed(pszName)) {
        return EINVAL;
    }
    std::unique_ptr<Object> pObject(new (std::nothrow) Object);
    if (!pObject) {
        return ENOMEM;
    }
    errno = 0;
    if (!pObject->Place(pszName, nKind, mode, args...)) {
        return errno != 0 ? errno : EIO;
    }
    hObject = ToHandle(pObject.release());
    if (pszName) {
        strName = pszName;
    }
    return 0;
}

// The specified forms' answer: 1 when `nError` is 0.
int Succeeded(int nError) {
    return nError == 0 ? 1 : 0;
}

// `OpenObject` for the modern forms: the name as a view, the mode public, the failure an `Error`
// that names the object (`pszWhat`).
template <class Object, class... Args>
Expected<void> OpenObjectAs(Handle& hObject, std::wstring& strName, std::wstring_view name,
                            uint32_t nKind, OpenMode mode, const char* pszWhat, Args... args) {
    const std::wstring strGiven(name);
    const int nError = strGiven.find(L'\0') != std::wstring::npos
                           ? EINVAL
                           : OpenObject<Object>(hObject, strName, strGiven.c_str(), nKind,
                                                Impl::NamedModeOf(mode), args...);
    if (nError != 0) {
        return Impl::NamedObjectError(pszWhat, name, nError);
    }
    return {};
}

}  // namespace

int WaitForHandle(Handle hObject, unsigned int nTimeout) {
    return hObject ? FromHandle(hObject)->WaitFor(nTimeout) : 0;
}

Mutex::Mutex() : m_hMutex(nullptr) {}

Mutex::Mutex(const wchar_t* pszName) : Mutex() {
    Create(pszName);
}

Mutex::~Mutex() {
    Close();
}

int Mutex::Create(const wchar_t* pszName) {
    return Succeeded(OpenObject<MutexObject>(m_hMutex, m_strName, pszName, kMutexKind,
                                             Impl::NamedMode::kOpenOrCreate));
}

int Mutex::Open(const wchar_t* pszName) {
    return Succeeded(OpenObject<MutexObject>(m_hMutex, m_strName, pszName, kMutexKind,
                                             Impl::NamedMode::kOpenOnly));
}

Expected<void> Mutex::Create(std::wstring_view name, OpenMode mode) {
    return OpenObjectAs<MutexObject>(m_hMutex, m_strName, name, kMutexKind, mode, "mutex");
}

void Mutex::Close() {
    delete AsMutex(m_hMutex);
    m_hMutex = nullptr;
    m_strName.clear();
}

int Mutex::IsOpened() const {
    return m_hMutex ? 1 : 0;
}

int Mutex::Lock(unsigned int nTimeout) {
    return m_hMutex ? AsMutex(m_hMutex)->Lock(nTimeout) : 0;
}

void Mutex::lock() {
    if (!m_hMutex) {
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                                "Quarn::Mutex::lock: the mutex is not open");
    }
    if (!Own(kInfinite)) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "Quarn::Mutex::lock");
    }
}

bool Mutex::Own(unsigned int nTimeout) {
    return m_hMutex && AsMutex(m_hMutex)->Own(nTimeout);
}

void Mutex::Unlock() {
    if (m_hMutex) {
        AsMutex(m_hMutex)->Unlock();
    }
}

MutexLocker::MutexLocker(Mutex& mutex) : m_pMutex(&mutex) {
    m_pMutex->Lock(kInfinite);
}

MutexLocker::~MutexLocker() {
    m_pMutex->Unlock();
}

Event::Event() : m_hEvent(nullptr) {}

Event::~Event() {
    Close();
}

int Event::Create(int nManualReset, int nInitialState, const wchar_t* pszName) {
    return Succeeded(OpenObject<EventObject>(m_hEvent, m_strName, pszName, kEventKind,
                                             Impl::NamedMode::kOpenOrCreate, nManualReset != 0,
                                             nInitialState != 0));
}

int Event::Open(const wchar_t* pszName) {
    return Succeeded(OpenObject<EventObject>(m_hEvent, m_strName, pszName, kEventKind,
                                             Impl::NamedMode::kOpenOnly, false, false));
}

Expected<void> Event::Create(bool bManualReset, bool bInitialState, std::wstring_view name,
                             OpenMode mode) {
    return OpenObjectAs<EventObject>(m_hEvent, m_strName, name, kEventKind, mode, "event",
                                     bManualReset, bInitialState);
}

void Event::Close() {
    delete AsEvent(m_hEvent);
    m_hEvent = nullptr;
    m_strName.clear();
}

int Event::IsOpened() const {
    return m_hEvent ? 1 : 0;
}

int Event::Set() {
    if (!m_hEvent) {
        return 0;
    }
    AsEvent(m_hEvent)->Core().Set();
    return 1;
}

int Event::Reset() {
    if (!m_hEvent) {
        return 0;
    }
    AsEvent(m_hEvent)->Core().Reset();
    return 1;
}

int Event::Wait(unsigned int nTimeout) {
    return m_hEvent ? AsEvent(m_hEvent)->WaitFor(nTimeout) : 0;
}

}  // namespace Quarn
