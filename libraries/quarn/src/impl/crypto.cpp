// The cipher and hash factory.

#include "quarn/crypto.h"

#include <new>

#include "crypto_md5.h"
#include "crypto_seed.h"

namespace Quarn {

Crypto::~Crypto() = default;

Crypto* CreateCrypto(const Crypto::Type& type) {
    Crypto* pCrypto = nullptr;
    switch (type) {
        case Crypto::HashMd5:
            pCrypto = new (std::nothrow) Impl::CryptoHashMd5;
            break;
        case Crypto::BlockCipherSeed:
            pCrypto = new (std::nothrow) Impl::CryptoBlockCipherSeed;
            break;
    }
    if (pCrypto != nullptr && !pCrypto->Create()) {
        delete pCrypto;
        pCrypto = nullptr;
    }
    return pCrypto;
}

void DestroyCrypto(Crypto*& pCrypto) {
    if (pCrypto == nullptr) {
        return;
    }
    pCrypto->Destroy();
    delete pCrypto;
    pCrypto = nullptr;
}

}  // namespace Quarn
