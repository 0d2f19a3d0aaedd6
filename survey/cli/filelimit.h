#pragma once

#include <sys/resource.h>

#include <cstddef>

namespace Corvane::Cli {

/// Descriptors that one exchange may hold at once: its socket, the pair that libcurl's wait is
/// woken through, and a file opened for a moment (the CA certificates, a name look-up's).
constexpr size_t kFilesPerExchange = 4;
/// Descriptors kept for the rest of the program: the outputs, the list, netrc and password
/// files, the terminal, what the libraries open.
constexpr size_t kReservedFiles = 16;

/// Raises the soft open-file limit to the hard limit where it can; returns the soft limit then
/// in force (RLIM_INFINITY for none, or when it cannot be read).
rlim_t RaiseFileLimit();

/// The number of descriptors open in the process now.
size_t OpenFiles();

/// The most exchanges at once, at most nWanted, that nLimit descriptors hold beside the nOpen
/// already open and the reserve; at least 1 (an exchange that then finds no descriptor waits
/// for another to end, see Instance).
size_t ParallelWithin(size_t nWanted, rlim_t nLimit, size_t nOpen);

}  // namespace Corvane::Cli
