#pragma once

// Random bytes from the kernel for GUIDs. Internal to the library.

#include <cstddef>

namespace Quarn::Impl {

/// Fills `nSize` bytes at `pBuffer` from the kernel's random source. Answers 1 on success, 0 when
/// the source fails (the buffer may then hold partial data).
int FillSystemRandom(void* pBuffer, std::size_t nSize);

}  // namespace Quarn::Impl
