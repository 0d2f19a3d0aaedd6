#pragma once

#include <cstddef>

namespace Corvane {

/// Fills nSize bytes at pBuffer from the kernel's random generator, which waits until it is
/// seeded; a signal or a short read only continues the fill. False (errno set) when the kernel
/// refuses, and the buffer is then filled in part.
bool FillRandom(void* pBuffer, size_t nSize);

}  // namespace Corvane
