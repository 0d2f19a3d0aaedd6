// The watch on /etc that tells when the system's current zone may have changed (Linux).

#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "timezone_watch.h"

namespace Quarn::Impl {

namespace {

// Produces a number that tells callers when a zone they hold may be out of date. It is the sum of
// two counters: one moved by NoteZoneSet, the other by a detached thread that reads inotify events
// for /etc. The thread starts on the first SystemZoneGeneration call that asks for it, and
// g_nWatchState decides whether later calls may rely on it.
std::atomic<unsigned long long> g_nSetGeneration{0};
std::atomic<unsigned long long> g_nEtcGeneration{0};
std::atomic<int> g_nWatchState{0};  // 0 not started, 1 watching, 2 cannot watch
std::mutex g_watchStart;

void* WatchEtc(void* arg) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            // An event without a name has len 0, and `name` would then point past it, so the
            // length is tested first.
            if (event.len > 0 &&
                (std::strcmp(name, "localtime") == 0 || std::strcmp(name, "timezone") == 0)) {
                g_nEtcGeneration.fetch_add(1);
            }
            // On overflow the kernel has dropped events, and one of them may have concerned the
            // two files.
            if (event.mask & IN_Q_OVERFLOW) {
                g_nEtcGeneration.fetch_add(1);
            }
            // Records vary in length: len counts the name with its padding, so "localtime" padded
            // to 16 bytes after a 16-byte header moves `at` by 32.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    // The watch is gone: from now on every reading counts as a change.
    g_nWatchState.store(2);
    close(fd);
    return nullptr;
}

void AfterFork() {
    // The watching thread does not exist in the child: watch again on the next call.
    g_nWatchState.store(0);
    // Changes made between the fork and the child's new watch go unseen, so numbers taken before
    // the fork must not stay current.
    g_nEtcGeneration.fetch_add(1);
}

void StartWatch() {
    std::lock_guard<std::mutex> lock(g_watchStart);
    // Two threads can both see state 0 before taking the lock; the second one stops here.
    if (g_nWatchState.load() != 0) {
        return;
    }
    // The static registers the handler once, though a forked child, which inherits it, runs this
    // function again.
    static const int registered = pthread_atfork(nullptr, nullptr, AfterFork);
    (void)registered;
    const int fd = inotify_init1(IN_CLOEXEC);
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE |
                          IN_MODIFY | IN_ATTRIB;
    // Watches the directory, because a watch on a file follows its inode and would miss a
    // replacement.
    if (fd < 0 || inotify_add_watch(fd, "/etc", mask) < 0) {
        if (fd >= 0) {
            close(fd);
        }
        g_nWatchState.store(2);
        return;
    }
    // The new thread inherits the signal mask, so blocking everything here keeps the program's
    // signal handlers off it; the caller's mask is restored afterwards.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    const int started =
        pthread_create(&thread, nullptr, WatchEtc, reinterpret_cast<void*>(intptr_t{fd}));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (started != 0) {
        close(fd);
        g_nWatchState.store(2);
        return;
    }
    pthread_detach(thread);
    g_nWatchState.store(1);
    // Changes from before the watch were not counted, so earlier numbers are made stale.
    g_nEtcGeneration.fetch_add(1);
}

}  // namespace

void NoteZoneSet() {
    g_nSetGeneration.fetch_add(1, std::memory_order_release);
}

unsigned long long SystemZoneGeneration(bool watchEtc) {
    if (watchEtc && g_nWatchState.load(std::memory_order_acquire) != 1) {
        if (g_nWatchState.load() == 0) {
            StartWatch();
        }
        // Read again because StartWatch may have ended in state 2.
        if (g_nWatchState.load() != 1) {
            return g_nEtcGeneration.fetch_add(1) + 1;
        }
    }
    return g_nSetGeneration.load(std::memory_order_acquire) +
           g_nEtcGeneration.load(std::memory_order_acquire);
}

}  // namespace Quarn::Impl
