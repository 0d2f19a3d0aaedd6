#pragma once

// A growable byte buffer.

#include <cstddef>
#include <span>

#include "quarn/expected.h"
#include "quarn/export.h"

namespace Quarn {

/// A byte buffer filled at its end and consumed from its front. The storage is an owned array
/// (array new / array delete) whose capacity, the maximum size, grows only on request or on an
/// append that needs it, and then to exactly the size needed. New storage is not zero-filled.
///
/// A copy (copy constructor or copy assignment) has its own storage of the same maximum size
/// holding a copy of the bytes in use; it throws std::bad_alloc when that cannot be allocated,
/// an assignment then leaving the target as it was.
class QUARN_API SerialBuffer {
public:
    /// An empty buffer without storage.
    SerialBuffer();
    /// An empty buffer, then `SetMaxSize(nMaxSize, 1)`.
    explicit SerialBuffer(unsigned nMaxSize);
    /// A copy of `other`'s bytes in use, with storage of `other`'s capacity.
    SerialBuffer(const SerialBuffer& other);
    /// Replaces the storage with a copy of `other`'s, as the copy constructor makes it.
    SerialBuffer& operator=(const SerialBuffer& other);
    /// Frees the storage (`Delete`).
    virtual ~SerialBuffer();

    /// Appends `nLength` bytes from `pData`. When they do not fit, answers 0 (nothing changed)
    /// if `nGrow` is 0, else grows to exactly the size needed first (0 if that fails, or if the
    /// size would pass the largest unsigned value). A null `pData` or a length of 0 copies
    /// nothing and answers 1, keeping a growth made for it. `pData` may point into the buffer.
    int AddBuffer(const void* pData, unsigned nLength, int nGrow = 1);
    /// Frees the present storage and takes `pBuffer` (from array new) over unchanged, with
    /// `nSize` bytes in use and capacity `nMaxSize`. Answers 0 (nothing changed) when `nSize`
    /// exceeds `nMaxSize`, else 1. Passing the present storage again only changes the sizes.
    int SetBuffer(unsigned char* pBuffer, unsigned nSize, unsigned nMaxSize);
    /// Drops the first `nCount` bytes (all of them when `nCount` is at least the size); the
    /// capacity stays. Answers 1.
    int Shift(unsigned nCount);

    ///@{
    /// The storage (null when there is none), the bytes in use and the capacity.
    unsigned char* GetBuffer() const { return m_pBuffer; }
    unsigned GetSize() const { return m_nSize; }
    unsigned GetMaxSize() const { return m_nMaxSize; }
    ///@}

    /// Grows the capacity to `nMaxSize` (never shrinks: a smaller value answers 1 and changes
    /// nothing). The bytes in use are copied when `nKeep` is nonzero; the size stays either way.
    /// Answers 0 (nothing changed) when the allocation fails, else 1.
    int SetMaxSize(unsigned nMaxSize, int nKeep = 1);
    /// Sets the size to min(nSize, maximum size); nothing is allocated, moved or cleared.
    void SetSize(unsigned nSize);
    /// Hands the storage to the caller, who frees it with array delete; the buffer is empty and
    /// without storage afterwards.
    unsigned char* Fetch();
    /// Sets the size to 0; the storage stays.
    void Clear() { m_nSize = 0; }
    /// Frees the storage: empty buffer without storage.
    void Delete();

private:
    // Moves to new storage of nMaxSize bytes, copying the bytes in use when nKeep is nonzero,
    // and hands the old storage to the caller in pOld. Answers 0 (nothing changed) when the
    // allocation fails.
    int Reallocate(unsigned nMaxSize, int nKeep, unsigned char*& pOld);

    unsigned char* m_pBuffer;
    unsigned m_nMaxSize;
    unsigned m_nSize;
};

// Modern forms

/// The bytes in use of `buffer` (empty without storage). The view lasts until the storage
/// changes: an append that grows, `SetMaxSize`, `SetBuffer`, `Fetch`, `Delete`. Example:
/// @code
/// write(fd, Quarn::BytesOf(buffer).data(), Quarn::BytesOf(buffer).size());
/// @endcode
[[nodiscard]] inline std::span<const std::byte> BytesOf(const SerialBuffer& buffer) {
    return {reinterpret_cast<const std::byte*>(buffer.GetBuffer()), buffer.GetSize()};
}

/// The bytes in use of `buffer`, writable in place; the view lasts as `BytesOf`'s does.
[[nodiscard]] inline std::span<std::byte> WritableBytesOf(SerialBuffer& buffer) {
    return {reinterpret_cast<std::byte*>(buffer.GetBuffer()), buffer.GetSize()};
}

/// Appends `data` to `buffer` as `SerialBuffer::AddBuffer` does (growing to exactly the size
/// needed when `bGrow` is true; `data` may lie in the buffer), and says why it could not:
/// ENOBUFS when the bytes do not fit and `bGrow` is false, EOVERFLOW when the size would pass
/// the largest unsigned value, ENOMEM when the storage cannot grow. Nothing changes on an error.
/// Example:
/// @code
/// if (auto appended = Quarn::Append(buffer, std::as_bytes(std::span(header))); !appended) {
///     Report(appended.error().message);
/// }
/// @endcode
[[nodiscard]] QUARN_API Expected<void> Append(SerialBuffer& buffer, std::span<const std::byte> data,
                                              bool bGrow = true);

}  // namespace Quarn
