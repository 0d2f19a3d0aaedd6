#include "quarn/lock.h"

namespace Quarn {

Cs::Cs() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Cs::~Cs() { pthread_mutex_destroy(&m_mutex); }

void Cs::Lock() const { pthread_mutex_lock(&m_mutex); }

int Cs::TryLock() const { return pthread_mutex_trylock(&m_mutex) == 0 ? 1 : 0; }

void Cs::Unlock() const { pthread_mutex_unlock(&m_mutex); }

CsLocker::CsLocker(const Cs& cs) : m_pCs(&cs) { m_pCs->Lock(); }

CsLocker::~CsLocker() { m_pCs->Unlock(); }

}  // namespace Quarn
