#pragma once

// Base64 encoding and decoding of byte strings.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/expected.h"
#include "quarn/export.h"

namespace Quarn {

/// Base64 with the standard alphabet and "=" padding (RFC 4648). The object holds no state, so
/// one object may encode and decode on any number of threads at once.
///
/// The encoder writes one unbroken line. The decoder accepts unpadded text and skips "="
/// wherever it stands, reads each character by its low seven bits, and refuses every other
/// character outside the alphabet (white space and line breaks included).
class QUARN_API Base64 {
public:
    Base64() = default;
    /// Copies nothing: the object holds no state.
    Base64(const Base64&) = default;
    /// Copies nothing: the object holds no state.
    Base64& operator=(const Base64&) = default;
    virtual ~Base64();

    /// Encodes `nSize` bytes at `pData` (NUL bytes included) into `strEnc`, padded with "=" to a
    /// multiple of four characters. Answers 1; 0 for a null `pData`, `strEnc` then unchanged.
    virtual int Encode(const char* pData, unsigned nSize, std::string& strEnc) const;

    /// Decodes the NUL-terminated text `pszEnc` into `pDecData` and answers the number of bytes
    /// written. `pDecData` must hold strlen(pszEnc) + 1 bytes: that many are zeroed, so the data
    /// is always followed by a zero byte. Answers 0 for empty text, for text holding no whole
    /// byte, for a null pointer, and at the first invalid character (the bytes decoded before it
    /// stay in the buffer). Bits left over at the end are dropped. The two buffers must not
    /// overlap.
    virtual unsigned Decode(const char* pszEnc, char* pDecData) const;

protected:
    /// Reads the next `nBits` (at most 8) bits of the byte stream `pData`/`nSize`, most
    /// significant bit first, and answers them right-aligned. `nIndex`, `nHeld` and `nBuffer`
    /// carry the stream position between calls (start them at 0). At the end of the input the
    /// bits left are answered left-aligned, zero-filled on the right, and `nBitsRead` tells how
    /// many there were (0 once the input is exhausted).
    static unsigned ReadBits(unsigned nBits, unsigned& nBitsRead, const char* pData, unsigned nSize,
                             unsigned& nIndex, unsigned& nHeld, unsigned& nBuffer);

    /// Appends the `nCount` (at most 8) bits of `nBits` to the bit stream and writes every whole
    /// byte it completes to `pOut` at `nIndex`, advancing it. `nIndex`, `nHeld` and `nBuffer` carry
    /// the stream between calls (start them at 0); fewer than 8 bits stay held.
    static void WriteBits(unsigned nBits, unsigned nCount, char* pOut, unsigned& nIndex,
                          unsigned& nHeld, unsigned& nBuffer);

private:
    // The 64 characters by 6-bit value, NUL-terminated.
    static const std::array<char, 65> s_szBase64Alphabet;
    // Entry n is 2^n - 1.
    static const unsigned s_nMask[9];
};

// Modern forms

/// The Base64 text of `data`, as `Base64::Encode` writes it: one line, "=" padded. Example:
/// @code
/// const std::string text = Quarn::Base64Encode(std::as_bytes(std::span(samples)));
/// @endcode
[[nodiscard]] QUARN_API std::string Base64Encode(std::span<const std::byte> data);

/// The Base64 text of the bytes of `data` (NUL bytes included).
[[nodiscard]] QUARN_API std::string Base64Encode(std::string_view data);

/// Decodes all of `text` as `Base64::Decode` reads it ("=" skipped wherever it stands, each
/// character read by its low seven bits, bits left over at the end dropped). Empty text and text
/// holding no whole byte give no bytes. A character outside the alphabet, a NUL or white space
/// among them, gives the error EINVAL; text too long for the decoder (more than UINT_MAX - 1
/// characters) gives EOVERFLOW. Example:
/// @code
/// if (auto bytes = Quarn::Base64Decode("cXVhcm4=")) {
///     Use(*bytes);  // the 5 bytes of "quarn"
/// }
/// @endcode
[[nodiscard]] QUARN_API Expected<std::vector<std::byte>> Base64Decode(std::string_view text);

}  // namespace Quarn
