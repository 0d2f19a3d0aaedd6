// OpenSSL's random source for the whole process: the kernel's random generator.

#include "tlsrandom.h"

// The random-method interface is marked deprecated in OpenSSL 3 but is still the only way to give
// the whole process another random source.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include "randombytes.h"

namespace Corvane {
namespace {

/// Fills the buffer from the kernel's random generator: 1, or 0 when it cannot.
int KernelRandomBytes(unsigned char* pBuffer, int nLength) {
    return FillRandom(pBuffer, nLength > 0 ? static_cast<size_t>(nLength) : 0) ? 1 : 0;
}

int KernelRandomReady() {
    return 1;  // getrandom waits until the kernel's generator is seeded
}

/// OpenSSL's own generator keeps a DRBG per thread, built (and seeded from the shared primary
/// DRBG, under its lock) in each thread that first asks for random bytes and torn down at the
/// thread's exit. Every exchange runs in a thread of its own and libcurl asks OpenSSL for each
/// Digest client nonce, so that setup came with every camera. The kernel's generator, which
/// OpenSSL seeds from, answers directly instead.
const RAND_METHOD kKernelRandom = {nullptr, KernelRandomBytes, nullptr,
                                   nullptr, KernelRandomBytes, KernelRandomReady};

}  // namespace

void UseKernelRandomForTls() {
    RAND_set_rand_method(&kKernelRandom);
}

}  // namespace Corvane
