#pragma once

// GUIDs: generation, comparison and their braced text form.

#include <string>
#include <string_view>

#include "quarn/expected.h"
#include "quarn/export.h"

namespace Quarn {

/// A 128-bit identifier in the layout of a GUID: `Data1`, `Data2`, `Data3` in the host's byte
/// order, then the eight bytes of `Data4`. A default-constructed `Guid` is the nil identifier.
///
/// Text form with braces (38 characters, upper-case hexadecimal):
///   {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
/// The form without braces is the same 36 characters without the first and the last.
class QUARN_API Guid {
public:
    /// The nil identifier (all 16 bytes zero).
    Guid();

    /// Fills the identifier with a new random identifier (version 4, RFC 4122 variant) from the
    /// kernel's random source. Answers 1 on success; 0 when the source fails, the value unchanged.
    int Generate();
    /// Sets all 16 bytes to zero.
    void Clear();

    /// Orders numerically on `Data1`, `Data2`, `Data3`, then bytewise on `Data4`: answers a
    /// negative number, 0 or a positive number when this one is smaller, equal or larger.
    int Compare(const Guid& other) const;
    /// Answers 1 when all 16 bytes are equal, else 0.
    int Test(const Guid& other) const;
    /// Answers 1 for the nil identifier, else 0.
    int None() const;

    ///@{
    /// Comparisons through `Test` and `Compare`.
    bool operator==(const Guid& other) const { return Test(other) != 0; }
    bool operator!=(const Guid& other) const { return Test(other) == 0; }
    bool operator<(const Guid& other) const { return Compare(other) < 0; }
    bool operator>(const Guid& other) const { return Compare(other) > 0; }
    ///@}

    /// Writes the text form (with braces when `nBraces` is nonzero) into `str`; answers 1.
    int ToString(std::wstring& str, int nBraces = 1) const;
    /// Writes the text form and its NUL into `pszBuffer`, which must hold 39 wide characters
    /// with braces and 38 without (the form without braces is written with its closing brace and
    /// then cut). Answers 0 for a null pointer, else 1.
    int ToString(wchar_t* pszBuffer, int nBraces = 1) const;
    /// Returns the text form.
    std::wstring ToString(int nBraces = 1) const;

    /// Parses the text form. Text starting with "{" must be the 38-character braced form; any
    /// other text must be the 36-character form without braces. Hexadecimal digits may be in
    /// either case. Answers 1 on success; 0 for empty or malformed text, the value unchanged.
    int FromString(const std::wstring& str);
    /// As above, for NUL-terminated text; a null pointer answers 0.
    int FromString(const wchar_t* psz);

    unsigned int Data1;      ///< the first 8 hexadecimal digits of the text form
    unsigned short Data2;    ///< the next 4
    unsigned short Data3;    ///< the next 4
    unsigned char Data4[8];  ///< the last 16, two per byte
};

// Modern forms

/// Parses the text form as `Guid::FromString` does: all of `text` must be the 38-character
/// braced form or the 36-character form without braces, hexadecimal digits in either case.
/// Other text, empty text included, gives the error EINVAL. Example:
/// @code
/// const auto guid = Quarn::ParseGuid("{6B29FC40-CA47-1067-B31D-00DC010F0D41}");
/// @endcode
[[nodiscard]] QUARN_API Expected<Guid> ParseGuid(std::string_view text);

/// The text form of `guid` as `Guid::ToString` writes it (upper-case hexadecimal), with braces
/// when `bBraces` is true.
[[nodiscard]] QUARN_API std::string GuidToString(const Guid& guid, bool bBraces = true);

}  // namespace Quarn
