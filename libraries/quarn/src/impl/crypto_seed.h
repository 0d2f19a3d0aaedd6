#pragma once

// The SEED block cipher behind the cipher and hash interface. Internal to the library.

#include <cstdint>

#include "quarn/crypto.h"

namespace Quarn::Impl {

/// SEED (RFC 4269, 128-bit key and block, 16 rounds) behind the `Crypto` interface, in
/// electronic-codebook use: every 16-byte block on its own, the last one padded with zero bytes.
/// The round keys are the only state.
class CryptoBlockCipherSeed : public Crypto {
public:
    /// Sets every round key to zero (which is not the schedule of an all-zero key); answers 1.
    int Create() override;
    /// Does nothing.
    void Destroy() override;
    /// 16.
    unsigned GetBlockSize() const override;
    /// 16.
    unsigned GetKeySize() const override;
    /// Replaces the round keys with the schedule of the 16 bytes at `pKey`; a null key answers
    /// 0 and keeps the present ones.
    int SetKey(const unsigned char* pKey) override;
    /// Encrypts `nSize` bytes, rounded up to whole blocks with zero bytes, into a new array of
    /// that rounded size. Answers 0 (nothing touched) for null or empty input, or for a size
    /// that cannot be rounded up within 32 bits.
    int Encrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                unsigned char*& pOut, unsigned& nOutSize) const override;
    /// Decrypts whole blocks into a new array of `nSize` bytes; the padding is not removed.
    /// Answers 0 (nothing touched) for null, empty or not block-aligned input.
    int Decrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                unsigned char*& pOut, unsigned& nOutSize) const override;
    ~CryptoBlockCipherSeed() override;

private:
    std::uint32_t m_nRoundKeys[32] = {};
};

}  // namespace Quarn::Impl
