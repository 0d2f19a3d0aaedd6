// corvane-cli's signals: the signal thread, the stop signal and the window that it wakes.

#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cliwindow.h"
#include "fdio.h"
#include "terminal.h"

namespace Corvane::Cli {
namespace {

/// The first SIGINT, SIGTERM or SIGHUP, or SIGPIPE once an output on stdout has lost its reader
/// (0: none yet).
std::atomic<int> g_nStopSignal{0};
/// The window of the running survey, which the signal thread wakes; null outside the survey.
std::mutex g_windowMutex;
CliWindow* g_pWindow = nullptr;

/// The signals that the signal thread takes; blocked in every other thread.
sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal closed, an SSH session lost: stop as for SIGTERM
    sigaddset(&set, SIGWINCH);
    return set;
}

/// Takes the signals one by one: SIGWINCH redraws the bar; the first SIGINT, SIGTERM or SIGHUP
/// during the survey asks it to stop (the main thread sees g_nStopSignal); a second one, or one
/// outside the survey (at the password prompt), removes the outputs' temporaries, restores the
/// terminal and ends the program at once.
void SignalLoop(sigset_t set) {
    for (;;) {
        int nSignal = 0;
        if (sigwait(&set, &nSignal) != 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(g_windowMutex);
        if (nSignal == SIGWINCH) {
            if (CliWindow* pWindow = g_pWindow) {
                pWindow->PostDialogCall([pWindow] { pWindow->Resized(); });
            }
            continue;
        }
        int nFirst = 0;
        if (g_nStopSignal.compare_exchange_strong(nFirst, nSignal) && g_pWindow != nullptr) {
            g_pWindow->PostDialogCall([] {});  // wakes the queue, which then sees the stop
            continue;
        }
        RemoveTemporaries();
        RestoreTerminal();
        static const char kEnd[] = "\ncorvane-cli: interrupted\n";
        WriteFully(STDERR_FILENO, kEnd, sizeof kEnd - 1);
        _exit(128 + (nFirst != 0 ? nFirst : nSignal));
    }
}

}  // namespace

void SetUpSignals() {
    // A reader that goes away early (`| head`) must not stop the reports: writes to it then fail
    // with EPIPE and printing stops.
    signal(SIGPIPE, SIG_IGN);
    // An output beyond the file-size limit (ulimit -f) fails alone, with EFBIG, and is removed.
    signal(SIGXFSZ, SIG_IGN);
    // Blocked before any thread starts, so that only the signal thread takes them.
    sigset_t set = HandledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(SignalLoop, set).detach();
}

int StopSignal() {
    return g_nStopSignal.load();
}

void RequestStop(int nSignal) {
    int nNone = 0;
    g_nStopSignal.compare_exchange_strong(nNone, nSignal);
}

void NoteLine(const std::string& strLine) {
    std::lock_guard<std::mutex> lock(g_windowMutex);
    if (g_pWindow != nullptr) {
        g_pWindow->Note(strLine);  // above the progress bar
    } else {
        fputs(strLine.c_str(), stderr);
    }
}

int FinalStopSignal() {
    std::lock_guard<std::mutex> lock(g_windowMutex);
    g_pWindow = nullptr;
    return g_nStopSignal.load();
}

WindowRegistration::WindowRegistration(CliWindow& window) {
    std::lock_guard<std::mutex> lock(g_windowMutex);
    g_pWindow = &window;
}

WindowRegistration::~WindowRegistration() {
    std::lock_guard<std::mutex> lock(g_windowMutex);
    g_pWindow = nullptr;
}

}  // namespace Corvane::Cli
