#pragma once

// MD5 behind the cipher and hash interface. Internal to the library.

#include <cstddef>

#include "quarn/crypto.h"

namespace Quarn::Impl {

/// Writes the MD5 digest of the `nSize` bytes at `pData` (read only when `nSize` is nonzero)
/// into `digest`.
void Md5Digest(const unsigned char* pData, std::size_t nSize, unsigned char (&digest)[16]);

/// MD5 (RFC 1321) behind the `Crypto` interface: `Encrypt` answers the 16-byte digest of the
/// whole input; there is no key and no inverse. Stateless: one object may hash on any number of
/// threads at once.
class CryptoHashMd5 : public Crypto {
public:
    /// Answers 1.
    int Create() override;
    /// Does nothing.
    void Destroy() override;
    /// 0: no blocks at the interface.
    unsigned GetBlockSize() const override;
    /// 0: no key.
    unsigned GetKeySize() const override;
    /// Ignores the key (null or not) and answers 1.
    int SetKey(const unsigned char* pKey) override;
    /// The digest of `nSize` bytes at `pData` (read only when `nSize` is nonzero) in a new
    /// 16-byte array. Always answers 1.
    int Encrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                unsigned char*& pOut, unsigned& nOutSize) const override;
    /// Answers 0 and touches nothing.
    int Decrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                unsigned char*& pOut, unsigned& nOutSize) const override;
    ~CryptoHashMd5() override;
};

}  // namespace Quarn::Impl
