// Helper process of the lock tests. NAME is UTF-8.
//
//   quarn_lock_peer lock NAME unlock|abandon   locks the named mutex, prints "locked <Lock
//   result>",
//                                               waits for the end of its standard input, then
//                                               unlocks and exits, or dies holding the mutex
//   quarn_lock_peer count NAME FILE N          N times, under the named mutex, increments the
//                                               number in FILE
//   quarn_lock_peer wait NAME TIMEOUT          creates the named automatic-reset event, prints
//                                               "ready", waits up to TIMEOUT ms for it
//   quarn_lock_peer set NAME                   opens the named event and sets it
//   quarn_lock_peer hold NAME                  creates the named manual-reset event signalled,
//                                               prints "ready", dies at the end of its input
//
// Exit codes: 0 done (for wait: signalled), 1 wait timed out, 2 cannot create or open,
// 100 bad arguments.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "quarn/convert.h"
#include "quarn/lock.h"

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void AwaitEndOfInput() {
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
}

int LockMutex(const std::wstring& name, const std::string& mode) {
    Quarn::Mutex mutex(name.c_str());
    if (!mutex.IsOpened()) {
        return 2;
    }
    Say("locked " + std::to_string(mutex.Lock(Quarn::kInfinite)));
    AwaitEndOfInput();
    if (mode == "abandon") {
        _exit(0);
    }
    mutex.Unlock();
    return 0;
}

int Count(const std::wstring& name, const std::string& file, int nTimes) {
    Quarn::Mutex mutex(name.c_str());
    if (!mutex.IsOpened()) {
        return 2;
    }
    for (int i = 0; i < nTimes; ++i) {
        Quarn::MutexLocker lock(mutex);
        long nValue = 0;
        std::ifstream(file) >> nValue;
        std::ofstream(file, std::ios::trunc) << nValue + 1;
    }
    return 0;
}

int WaitEvent(const std::wstring& name, unsigned int nTimeout) {
    Quarn::Event event;
    if (!event.Create(0, 0, name.c_str())) {
        return 2;
    }
    Say("ready");
    return event.Wait(nTimeout) ? 0 : 1;
}

int SetEvent(const std::wstring& name) {
    Quarn::Event event;
    return event.Open(name.c_str()) && event.Set() ? 0 : 2;
}

int HoldEvent(const std::wstring& name) {
    Quarn::Event event;
    if (!event.Create(1, 1, name.c_str())) {
        return 2;
    }
    Say("ready");
    AwaitEndOfInput();
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 100;
    }
    const std::string command = argv[1];
    const std::wstring name = Quarn::utf8_to_wcs(argv[2]);
    if (command == "lock" && argc == 4) {
        return LockMutex(name, argv[3]);
    }
    if (command == "count" && argc == 5) {
        return Count(name, argv[3], std::atoi(argv[4]));
    }
    if (command == "wait" && argc == 4) {
        return WaitEvent(name, static_cast<unsigned int>(std::strtoul(argv[3], nullptr, 10)));
    }
    if (command == "set") {
        return SetEvent(name);
    }
    if (command == "hold") {
        return HoldEvent(name);
    }
    return 100;
}
