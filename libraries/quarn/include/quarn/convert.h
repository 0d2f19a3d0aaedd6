#pragma once

// Text conversions between wide text, the locale's narrow encoding and UTF-8.

#include <exception>
#include <locale>
#include <string>
#include <string_view>

#include "quarn/export.h"

// Conversions between the library's three forms of text:
//
// - wide strings (`std::wstring`, `wcs`): one code point per 32-bit `wchar_t` (UTF-32);
// - `tcs` strings: the library's text type, which is the wide string, so every `tcs_` function
//   behaves exactly as its `wcs_` twin;
// - multibyte strings (`std::string`, `mbs`): text in the narrow encoding of a locale's
//   `std::codecvt<wchar_t, char, std::mbstate_t>` facet;
// - UTF-8 strings (`std::string`, `utf8`), independent of any locale.
//
// The locale-driven conversions hand the whole source, embedded NULs included, to the locale's
// facet; the result ends at the first NUL that the conversion produced. A facet answer of
// `error` throws `std::runtime_error`; `ok` and `partial` (an incomplete sequence at the end,
// which is dropped) are accepted. Under the classic locale the narrow encoding is Latin-1: the
// byte b stands for U+0000 + b in both directions (the platform's own facet for the classic
// locale accepts 7-bit bytes only, so the library does that conversion itself).
//
// The UTF-8 conversions read their source as NUL-terminated: they stop at its first NUL and never
// look past it. They measure first, then convert into a buffer of exactly the measured size.
// They never reject input: a malformed UTF-8 stretch becomes U+FFFD (one U+FFFD per maximal
// ill-formed subsequence), and so does a wide element that is not a Unicode scalar value (a
// surrogate, or a value above U+10FFFF). Their failures throw `Quarn::Exception`, a plain
// `std::exception` that is not a `std::runtime_error`. The measuring pass never fails here (it
// rejects no input, and counts in `std::size_t`), so the one failure left is a converting pass
// that disagrees with the measuring pass: "Unknown Error".
//
// Every function is stateless and may be called from any number of threads at once.

namespace Quarn {

/// The exception that the UTF-8 conversions throw: derived from `std::exception` only (not from
/// `std::runtime_error`), carrying a fixed message. A handler for `std::runtime_error` does not
/// catch it; a handler for `std::exception` does.
class QUARN_API Exception : public std::exception {
public:
    /// `pszMessage` must have static storage duration (a string literal); it is not copied.
    explicit Exception(const char* pszMessage) noexcept : m_pszMessage(pszMessage) {}
    /// The message given at construction.
    const char* what() const noexcept override;

private:
    const char* m_pszMessage;
};

/// Decodes multibyte text of `loc`'s encoding. Throws std::runtime_error
/// "can't convert string to wstring" when the facet answers `error`.
QUARN_API std::wstring mbs_to_wcs(const std::string& str, const std::locale& loc = std::locale());

/// Encodes wide text into `loc`'s multibyte encoding. Throws std::runtime_error
/// "can't convert wstring to string" for a character that the encoding cannot hold.
QUARN_API std::string wcs_to_mbs(const std::wstring& str, const std::locale& loc = std::locale());

/// Decodes UTF-8 up to its first NUL; malformed stretches become U+FFFD. Throws
/// `Quarn::Exception` "Unknown Error" when the converting pass disagrees with the measuring one.
QUARN_API std::wstring utf8_to_wcs(const std::string& str);

/// Encodes wide text up to its first NUL as UTF-8; non-characters become U+FFFD (EF BF BD).
/// Throws `Quarn::Exception` "Unknown Error" when the converting pass disagrees with the measuring
/// one.
QUARN_API std::string wcs_to_utf8(const std::wstring& str);

/// `mbs_to_wcs`.
QUARN_API std::wstring mbs_to_tcs(const std::string& str, const std::locale& loc = std::locale());

/// `wcs_to_mbs`.
QUARN_API std::string tcs_to_mbs(const std::wstring& str, const std::locale& loc = std::locale());

/// An exact copy, embedded NULs included; `loc` is ignored.
QUARN_API std::wstring tcs_to_wcs(const std::wstring& str, const std::locale& loc = std::locale());

/// An exact copy, embedded NULs included; `loc` is ignored.
QUARN_API std::wstring wcs_to_tcs(const std::wstring& str, const std::locale& loc = std::locale());

/// `utf8_to_wcs`; `loc` is ignored.
QUARN_API std::wstring utf8_to_tcs(const std::string& str, const std::locale& loc = std::locale());

/// `wcs_to_utf8`; `loc` is ignored.
QUARN_API std::string tcs_to_utf8(const std::wstring& str, const std::locale& loc = std::locale());

/// `utf8_to_wcs`, then `wcs_to_mbs` with `loc`.
QUARN_API std::string utf8_to_mbs(const std::string& str, const std::locale& loc = std::locale());

/// `mbs_to_wcs` with `loc`, then `wcs_to_utf8`.
QUARN_API std::string mbs_to_utf8(const std::string& str, const std::locale& loc = std::locale());

// Modern forms: the same conversions of views, with the same results and exceptions as the
// functions named beside each.

/// `mbs_to_wcs` of the text in `str`, embedded NULs included. Example:
/// @code
/// const std::wstring name = Quarn::MultibyteToWide(std::string_view(argv[1]));
/// @endcode
[[nodiscard]] QUARN_API std::wstring MultibyteToWide(std::string_view str,
                                                     const std::locale& loc = std::locale());

/// `wcs_to_mbs` of the text in `str`, embedded NULs included.
[[nodiscard]] QUARN_API std::string WideToMultibyte(std::wstring_view str,
                                                    const std::locale& loc = std::locale());

/// `utf8_to_wcs` of the text in `str`: up to its first NUL, malformed stretches as U+FFFD.
[[nodiscard]] QUARN_API std::wstring Utf8ToWide(std::string_view str);

/// `utf8_to_wcs` of the UTF-8 text in `str`. Example:
/// @code
/// const std::wstring text = Quarn::Utf8ToWide(u8"Zürich");
/// @endcode
[[nodiscard]] QUARN_API std::wstring Utf8ToWide(std::u8string_view str);

/// `wcs_to_utf8` of the text in `str`: up to its first NUL, non-characters as U+FFFD.
[[nodiscard]] QUARN_API std::string WideToUtf8(std::wstring_view str);

/// `wcs_to_utf8` of the text in `str`, as UTF-8 code units.
[[nodiscard]] QUARN_API std::u8string WideToU8(std::wstring_view str);

}  // namespace Quarn
