#include <quarn/quarn.h>

int main() {
    Quarn::Cs cs;
    Quarn::CsLocker lock(cs);
    return cs.TryLock() ? 0 : 1;
}
