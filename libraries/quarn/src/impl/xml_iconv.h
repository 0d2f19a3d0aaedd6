#pragma once

// The text conversions of the XML reader and writer. Internal to the library.
//
// libxml2 hands every name and text to its caller, and takes every text from it, in UTF-8,
// whatever the document's own encoding: the parser decodes the document, and the text writer
// encodes its output into the encoding named at its start. The wide side of the library is
// UTF-32 (`wchar_t`), so both classes convert between glibc's "WCHAR_T" and "UTF-8" with iconv,
// one converter per document, never reset between conversions (both encodings are stateless).
// glibc's "WCHAR_T" side takes any 31-bit value and would write surrogates and values above
// U+10FFFF as byte sequences that are no UTF-8, so the writer refuses such text itself.

#include <cstddef>

#include <iconv.h>

namespace Quarn::Impl {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");
/// iconv's name of the wide side (UTF-32) and of libxml2's side.
inline constexpr const char* kWideEncoding = "WCHAR_T";
inline constexpr const char* kLibxmlEncoding = "UTF-8";

/// The value of a converter that is not open (what a failed `iconv_open` answers).
iconv_t NoConverter();

/// Closes `hConverter` if it is open and makes it `NoConverter()`.
void CloseConverter(iconv_t& hConverter);

/// One iconv call over the whole input into the whole output; false when it stops early.
bool ConvertBytes(iconv_t hConverter, const void* pIn, std::size_t nInBytes, void* pOut,
                  std::size_t nOutBytes);

}  // namespace Quarn::Impl
