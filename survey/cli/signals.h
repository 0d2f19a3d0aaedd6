// corvane-cli's signals: the thread that takes them, the stop that they ask for and the window
// that they wake.

#pragma once

#include <string>

namespace Corvane::Cli {

class CliWindow;

/// Ignores SIGPIPE and SIGXFSZ, blocks the signals that the signal thread takes and starts it;
/// called before any other thread starts.
void SetUpSignals();

/// The first SIGINT, SIGTERM or SIGHUP, or SIGPIPE once an output on stdout has lost its reader
/// (0: none yet).
int StopSignal();

/// Records nSignal as the stop signal unless one came first: the survey stops as on a signal.
void RequestStop(int nSignal);

/// Writes the line to stderr: above the progress bar of the survey's window while one is
/// registered.
void NoteLine(const std::string& strLine);

/// The first stop signal, for the exit status, read as the window is taken from the signal thread:
/// a signal that comes later, while the program ends, ends it at once with its own status instead
/// of being lost.
int FinalStopSignal();

/// Registers the survey's window with the signal thread while it lives.
class WindowRegistration {
public:
    explicit WindowRegistration(CliWindow& window);
    ~WindowRegistration();
    WindowRegistration(const WindowRegistration&) = delete;
    WindowRegistration& operator=(const WindowRegistration&) = delete;
};

}  // namespace Corvane::Cli
