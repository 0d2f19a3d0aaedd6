// Uses the installed library: a lock, and the version of the installed headers.
#include <quarn/quarn.h>
#include <quarn/version.h>

#include <cstdio>

int main() {
    Quarn::Cs cs;
    Quarn::CsLocker lock(cs);
    if (!cs.TryLock())  // recursive: the owner enters again
        return 1;
    cs.Unlock();
    std::printf("Quarn %s\n", QUARN_VERSION_STRING);
    return 0;
}
