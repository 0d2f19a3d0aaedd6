#pragma once

#include <sys/resource.h>

#include <cstddef>

#include "surveylogic.h"

namespace Corvane::Cli {

/// Descriptors that one exchange may hold at once on the thread engine: its socket, the pair
/// that libcurl's wait is woken through, and a file opened for a moment (the CA certificates, a
/// name look-up's).
constexpr size_t kFilesPerThreadExchange = 4;
/// Descriptors that one exchange may hold at once on the event engine: its socket, and either
/// the second socket of a connect that tries two addresses at once or the connection of an
/// exchange that has ended, which libcurl closes once more are open than exchanges run. The
/// engine's own (its epoll and wake descriptors, the CA file that its one thread reads at a
/// time) come out of the reserve.
constexpr size_t kFilesPerEventExchange = 2;

/// Descriptors that one exchange may hold at once on the engine.
constexpr size_t FilesPerExchange(ExchangeEngine engine) {
    return engine == ExchangeEngine::Events ? kFilesPerEventExchange : kFilesPerThreadExchange;
}
/// Descriptors kept for the rest of the program: the outputs, the list, netrc and password
/// files, the terminal, what the libraries open.
constexpr size_t kReservedFiles = 16;

/// Raises the soft open-file limit to the hard limit where it can; returns the soft limit then
/// in force (RLIM_INFINITY for none, or when it cannot be read).
rlim_t RaiseFileLimit();

/// The number of descriptors open in the process now.
size_t OpenFiles();

/// The most exchanges at once, at most nWanted, that nLimit descriptors hold beside the nOpen
/// already open and the reserve, nPerExchange for each; at least 1 (an exchange that then finds
/// no descriptor waits for another to end, see ExchangeCount).
size_t ParallelWithin(size_t nWanted, rlim_t nLimit, size_t nOpen, size_t nPerExchange);

}  // namespace Corvane::Cli
