#pragma once

// The cipher and hash interface and the factory of its algorithms.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "quarn/expected.h"
#include "quarn/export.h"

namespace Quarn {

/// One interface for the library's block cipher and hash. Obtain an object with `CreateCrypto`,
/// key it with `SetKey` where the algorithm has a key, push whole byte ranges through `Encrypt`
/// or `Decrypt`, and hand it back to `DestroyCrypto`. Each `Encrypt` or `Decrypt` call is
/// independent of the others; only the key is kept.
///
/// On success `Encrypt` and `Decrypt` allocate the output with array new and give it to the
/// caller, who frees it with array delete; on failure (answer 0) nothing is allocated.
///
/// An object is not locked: keying it must not overlap its use on another thread. A keyed
/// object may encrypt and decrypt on several threads at once.
class QUARN_API Crypto {
public:
    /// The algorithms the factory makes.
    enum Type : int {
        HashMd5 = 1,          ///< MD5 (RFC 1321): `Encrypt` gives the 16-byte digest.
        BlockCipherSeed = 2,  ///< SEED (RFC 4269) in ECB use with zero padding.
    };

    Crypto() = default;
    ///@{
    /// A derived class's copy copies its own state.
    Crypto(const Crypto&) = default;
    Crypto& operator=(const Crypto&) = default;
    ///@}

    /// Makes the object ready; nonzero when ready. Called once by the factory.
    virtual int Create() = 0;
    /// Releases what `Create` made. Called once by `DestroyCrypto`.
    virtual void Destroy() = 0;
    /// The block size in bytes; 0 for an algorithm without blocks.
    virtual unsigned GetBlockSize() const = 0;
    /// The key size in bytes, the number of bytes `SetKey` reads; 0 without a key.
    virtual unsigned GetKeySize() const = 0;
    /// Reads `GetKeySize()` bytes at `pKey` and keys the object; nonzero when taken.
    virtual int SetKey(const unsigned char* pKey) = 0;
    /// Transforms the `nSize` bytes at `pData`. On success (nonzero) `nProcessed` is `nSize`,
    /// `pOut` a new array of `nOutSize` bytes owned by the caller.
    virtual int Encrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                        unsigned char*& pOut, unsigned& nOutSize) const = 0;
    /// The inverse of `Encrypt` where the algorithm has one; the same contract.
    virtual int Decrypt(const unsigned char* pData, unsigned nSize, unsigned& nProcessed,
                        unsigned char*& pOut, unsigned& nOutSize) const = 0;
    /// Objects are destroyed through the interface (by `DestroyCrypto`).
    virtual ~Crypto();
};

/// A new ready object for `type`, or null for an unknown type or when it cannot be made.
QUARN_API Crypto* CreateCrypto(const Crypto::Type& type);

/// Calls `Destroy` on `pCrypto`, deletes it and sets the pointer to null; nothing for null.
QUARN_API void DestroyCrypto(Crypto*& pCrypto);

// Modern forms

/// The deleter of `CryptoPtr`: hands the object back to `DestroyCrypto`.
struct CryptoDeleter {
    /// `DestroyCrypto(pCrypto)`.
    void operator()(Crypto* pCrypto) const noexcept { DestroyCrypto(pCrypto); }
};

/// The owner of a factory-made object, which it hands back to `DestroyCrypto`.
using CryptoPtr = std::unique_ptr<Crypto, CryptoDeleter>;

/// `CreateCrypto(type)` in an owner: null for an unknown type or when it cannot be made.
/// Example:
/// @code
/// Quarn::CryptoPtr seed = Quarn::MakeCrypto(Quarn::Crypto::BlockCipherSeed);
/// if (seed && Quarn::SetKey(*seed, key)) {
///     auto cipher = Quarn::Encrypt(*seed, std::as_bytes(std::span(plain)));
/// }
/// @endcode
[[nodiscard]] inline CryptoPtr MakeCrypto(Crypto::Type type) {
    return CryptoPtr(CreateCrypto(type));
}

/// Keys `crypto` with `key`, which must hold exactly `GetKeySize()` bytes (any key for an
/// algorithm without one, which ignores it). EINVAL for a key of another size or one that
/// `SetKey` refuses.
[[nodiscard]] QUARN_API Expected<void> SetKey(Crypto& crypto, std::span<const std::byte> key);

/// `crypto.Encrypt` of `data`, the output in a vector. EINVAL when the algorithm refuses the
/// input (SEED: empty input), EOVERFLOW for more than UINT_MAX bytes.
[[nodiscard]] QUARN_API Expected<std::vector<std::byte>> Encrypt(const Crypto& crypto,
                                                                 std::span<const std::byte> data);

/// `crypto.Decrypt` of `data`, the output in a vector. EINVAL when the algorithm refuses the
/// input (SEED: empty input or not whole blocks; MD5 always), EOVERFLOW for more than UINT_MAX
/// bytes.
[[nodiscard]] QUARN_API Expected<std::vector<std::byte>> Decrypt(const Crypto& crypto,
                                                                 std::span<const std::byte> data);

/// The 16-byte MD5 digest of `data`, as the `HashMd5` object's `Encrypt` gives it, of input of
/// any size.
[[nodiscard]] QUARN_API std::vector<std::byte> Md5(std::span<const std::byte> data);

}  // namespace Quarn
