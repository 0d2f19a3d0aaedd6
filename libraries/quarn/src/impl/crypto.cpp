// The cipher and hash factory.

#include "quarn/crypto.h"

#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <string>

#include "crypto_md5.h"
#include "crypto_seed.h"

namespace Quarn {

// Creates and destroys the cipher and hash objects and wraps their raw-pointer calls in functions
// that take spans and answer a value or an error. An object comes from CreateCrypto, takes a key
// through SetKey if its algorithm has one, serves Encrypt and Decrypt, and ends in DestroyCrypto.
// Both directions go through Run, told apart by a member pointer; Md5 needs no object.
Crypto::~Crypto() = default;

// Answers null for a type outside the switch, a failed allocation or a failed Create.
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

namespace {

using Transform = int (Crypto::*)(const unsigned char*, unsigned, unsigned&, unsigned char*&,
                                  unsigned&) const;

// One Encrypt or Decrypt call over `data`, the output moved from its array into a vector.
Expected<std::vector<std::byte>> Run(const Crypto& crypto, Transform transform,
                                     std::span<const std::byte> data) {
    // The interface counts in unsigned: with 32 bits, 4294967301 bytes would otherwise be cast to
    // 5.
    if (data.size() > UINT_MAX) {
        return Error{EOVERFLOW, "input too long for the algorithm"};
    }
    // A non-null pointer for empty input too: a null one is refused as no input at all.
    static const unsigned char s_empty = 0;
    const auto* pData =
        data.empty() ? &s_empty : reinterpret_cast<const unsigned char*>(data.data());
    unsigned nProcessed = 0, nOutSize = 0;
    unsigned char* pOut = nullptr;
    if (!(crypto.*transform)(pData, static_cast<unsigned>(data.size()), nProcessed, pOut,
                             nOutSize)) {
        return Error{EINVAL, "the algorithm refused the input"};
    }
    // Owns the array before the vector is built, so it is freed even if that allocation throws.
    const std::unique_ptr<unsigned char[]> owned(pOut);
    const auto* pBytes = reinterpret_cast<const std::byte*>(owned.get());
    return std::vector<std::byte>(pBytes, pBytes + nOutSize);
}

}  // namespace

Expected<void> SetKey(Crypto& crypto, std::span<const std::byte> key) {
    const unsigned nKeySize = crypto.GetKeySize();
    // Size 0 means no key, so any length passes. The call below gets no length, so a short key
    // must stop here.
    if (nKeySize != 0 && key.size() != nKeySize) {
        return Error{EINVAL, "a key of " + std::to_string(nKeySize) + " bytes is needed"};
    }
    if (!crypto.SetKey(reinterpret_cast<const unsigned char*>(key.data()))) {
        return Error{EINVAL, "the key was refused"};
    }
    return {};
}

// SEED pads with zero bytes: 20 bytes become 32, and Decrypt answers all 32, so the caller must
// keep the length.
Expected<std::vector<std::byte>> Encrypt(const Crypto& crypto, std::span<const std::byte> data) {
    return Run(crypto, &Crypto::Encrypt, data);
}

// An MD5 object has no inverse and ends in EINVAL here.
Expected<std::vector<std::byte>> Decrypt(const Crypto& crypto, std::span<const std::byte> data) {
    return Run(crypto, &Crypto::Decrypt, data);
}

std::vector<std::byte> Md5(std::span<const std::byte> data) {
    unsigned char digest[16];
    Impl::Md5Digest(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    const auto* pBytes = reinterpret_cast<const std::byte*>(digest);
    return std::vector<std::byte>(pBytes, pBytes + sizeof digest);
}

}  // namespace Quarn
