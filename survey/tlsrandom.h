#pragma once

namespace Corvane {

/// Makes the kernel's random generator OpenSSL's random source for the whole process, in place
/// of OpenSSL's per-thread generators. Called once, before the first exchange starts.
void UseKernelRandomForTls();

}  // namespace Corvane
