// Threads and locks: four library threads count under one Quarn::Cs, and an automatic-reset
// Quarn::Event tells the main thread when the last of them is done.
#include <quarn/lock.h>
#include <quarn/thread.h>

#include <atomic>
#include <cstdio>

namespace {

class Counter : public Quarn::ThreadHandler {
public:
    unsigned int OnThreadHandlerEntry(Quarn::Thread& /*thread*/) override {
        for (int i = 0; i < 100000; ++i) {
            Quarn::CsLocker lock(m_cs);
            ++m_nCount;
        }
        if (--m_nRunning == 0) {
            m_evDone.Set();
        }
        return 0;
    }

    Quarn::Cs m_cs;
    long m_nCount = 0;
    std::atomic<int> m_nRunning{4};
    Quarn::Event m_evDone;
};

}  // namespace

int main() {
    Counter counter;
    if (!counter.m_evDone.Create(0, 0)) {  // unnamed, automatic reset, not signalled
        return 1;
    }
    Quarn::Thread threads[4];
    for (Quarn::Thread& thread : threads) {
        thread.SetThreadHandler(&counter);
        if (!thread.StartThread()) {
            return 1;
        }
    }
    if (!counter.m_evDone.Wait(Quarn::kInfinite)) {
        return 1;
    }
    for (Quarn::Thread& thread : threads) {
        thread.StopThread(Quarn::kInfinite, 0);
    }
    std::printf("4 threads counted to %ld under one Quarn::Cs\n", counter.m_nCount);
    return counter.m_nCount == 400000 ? 0 : 1;
}
