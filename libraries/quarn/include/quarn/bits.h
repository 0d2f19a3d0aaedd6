#pragma once

// A bit set of run-time size with logic and shift operators and a text form.

#include <string>
#include <string_view>

#include "quarn/expected.h"
#include "quarn/export.h"

namespace Quarn {

/// A resizable set of bits numbered from 0. Position p lives in byte p / 8 at bit p % 8 (bit 0
/// the least significant) of an owned byte array; the first `GetBytes` bytes are in use. The
/// storage grows in whole bytes and is given back only by `Clear` or replaced by `SetData`;
/// shrinking keeps every byte, so growing again within the storage shows the old bits.
///
/// Copies (copy constructor, copy assignment, `Clone`): copying an empty set gives an empty set,
/// the target's storage freed as by `Clear`. When the storage for the copy cannot be allocated,
/// the target is left as it was and `Clone` answers 0.
class QUARN_API Bits {
public:
    /// An empty set without storage.
    Bits();
    /// An empty set, then `SetSize(nSize, 1)`.
    explicit Bits(unsigned nSize);
    /// A set made from `other` with `Clone`.
    Bits(const Bits& other);
    /// Takes `other`'s size and bits with `Clone`.
    Bits& operator=(const Bits& other);
    /// Frees the storage (`Clear`).
    virtual ~Bits();

    ///@{
    /// Bytes needed for `n` bits. `PosToBytePos` is the byte of position p; `PosToSize` the
    /// size that holds position p.
    static unsigned SizeToBytes(unsigned n) { return n / 8 + (n % 8 != 0 ? 1 : 0); }
    static unsigned PosToBytePos(unsigned nPos) { return nPos / 8; }
    static unsigned PosToSize(unsigned nPos) { return nPos + 1; }
    ///@}

    /// Sets the size to `nSize` bits, allocating zero-filled storage when the present storage
    /// is too small; nothing is cleared. Answers 0 (nothing changed) for size 0 or a failed
    /// allocation, else 1. `nFlag` has no effect.
    int SetSize(unsigned nSize, int nFlag = 1);
    ///@{
    /// The size in bits, and the number of bytes in use.
    unsigned GetSize() const { return m_nSize; }
    unsigned GetBytes() const { return SizeToBytes(m_nSize); }
    ///@}
    /// Frees the storage: the set is empty.
    void Clear();
    ///@{
    /// The storage itself (null without storage).
    unsigned char* GetData() { return m_pData; }
    const unsigned char* GetData() const { return m_pData; }
    ///@}
    /// Replaces the storage with a copy of SizeToBytes(nSize) bytes at `pData` (the whole last
    /// byte, bits outside the set included) and sets the size to `nSize`. Answers 0 (nothing
    /// changed) for null data, size 0 or a failed allocation, else 1.
    int SetData(const unsigned char* pData, unsigned nSize);
    /// Takes the size and the bytes in use of `other` (see the class comment for empty sets and
    /// failed allocations). Answers 1 on success, 0 when the storage could not be allocated.
    int Clone(const Bits& other);

    ///@{
    /// Set or clear one bit: 0 (nothing changed) when `nPos` is not below the size, else 1.
    int Set(unsigned nPos);
    int Reset(unsigned nPos);
    ///@}
    /// 1 for a set bit, 0 for a clear one or a position not below the size.
    int Test(unsigned nPos) const;

    /// Sets every bit of the set; the bits outside it in the last byte are cleared.
    void SetAll();
    /// Clears every byte in use.
    void ResetAll();
    /// 1 when every byte in use is 0 (bits outside the set in the last byte included), else 0.
    int None() const;
    /// The opposite of `None`.
    int Any() const;
    ///@{
    /// The number of set bits below the size, and of clear ones.
    unsigned GetSetCount() const;
    unsigned GetUnsetCount() const;
    ///@}

    ///@{
    /// The text form: "1" or "0" for each position, the highest first and position 0 last.
    void ToString(std::wstring& str) const;
    std::wstring ToString() const;
    ///@}
    /// Empties the set, then takes the final run of "0" and "1" characters of `str` (the last
    /// character being position 0); whatever stands before the run is ignored.
    void FromString(const std::wstring& str);

    ///@{
    /// Equal when both sizes are equal and the bytes in use are equal (whole bytes, bits outside
    /// the set included).
    bool operator==(const Bits& other) const;
    bool operator!=(const Bits& other) const { return !(*this == other); }
    ///@}

    ///@{
    /// Bitwise combinations. Only the first min(a, b) bytes are combined, a and b being the
    /// bytes in use of this set and of `other`; further bytes of a new result are zero.
    /// & has this set's size, | and ^ have `other`'s size. &= keeps this set's size; |= and ^=
    /// first resize this set to `other`'s size (refused for an empty `other`). When both sets
    /// use the same number of bytes, the last combined byte keeps only the bits below this
    /// set's size (after the resize for |= and ^=).
    Bits operator&(const Bits& other) const;
    Bits operator|(const Bits& other) const;
    Bits operator^(const Bits& other) const;
    Bits& operator&=(const Bits& other);
    Bits& operator|=(const Bits& other);
    Bits& operator^=(const Bits& other);
    ///@}
    /// Inverts this set itself (bits outside the set in the last byte are cleared) and returns it.
    Bits& operator~();
    ///@{
    /// Shift this set itself by `nCount` positions, towards higher positions for << and lower
    /// ones for >>, within the size: bits moved past either end are lost, zero bits enter at the
    /// free end, and the bits outside the set in the last byte are cleared. Return the set.
    Bits& operator<<(unsigned nCount);
    Bits& operator>>(unsigned nCount);
    ///@}

private:
    enum class Op { And, Or, Xor };

    // Combines the first min(a, b) bytes of `a` and `b` into `target` with `op`, then applies
    // the last-byte mask of width `nMaskSize` when both use `nBytesA` == `nBytesB` bytes.
    static void Combine(Op op, const Bits& a, unsigned nBytesA, const Bits& b, unsigned nBytesB,
                        Bits& target, unsigned nMaskSize);
    // Clears the bits at and above the size in the last byte in use.
    void MaskLastByte(unsigned nSize);
    // Handles the shifts that leave nothing to move (count 0, empty set, everything shifted
    // out) and answers 0 for them; else clears the outside bits and answers 1.
    int PrepareShift(unsigned nCount);
    Bits Combined(Op op, const Bits& other, unsigned nResultSize) const;
    Bits& CombineInPlace(Op op, const Bits& other, int nResize);

    unsigned char* m_pData;
    unsigned m_nCapacityBytes;  // the allocated byte count; the capacity in bits is 8 times it
    unsigned m_nSize;
};

// Modern forms

/// Parses the text form that `Bits::ToString` writes: every character of `text` must be "0" or
/// "1", the last one being position 0, and the set has one position per character (empty text
/// gives an empty set). Any other character gives the error EINVAL, where `Bits::FromString`
/// would take the final run of digits; storage that cannot be allocated gives ENOMEM, text of
/// more than UINT_MAX characters EOVERFLOW. Example:
/// @code
/// const auto bits = Quarn::ParseBits("1010");  // positions 1 and 3 set, size 4
/// @endcode
[[nodiscard]] QUARN_API Expected<Bits> ParseBits(std::string_view text);

/// The text form of `bits` as `Bits::ToString` writes it, the highest position first.
[[nodiscard]] QUARN_API std::string BitsToString(const Bits& bits);

}  // namespace Quarn
