#pragma once

// Wide text as UTF-8 bytes and back, from and into views: paths and terminal output are UTF-8,
// whatever the process locale. Internal to the library; the conversions are those of
// quarn/convert.h.

#include <string>
#include <string_view>

namespace Quarn::Impl {

/// UTF-8 bytes of a wide (UTF-32) text, up to its first NUL. A value that is not a Unicode scalar
/// value (a surrogate, or above U+10FFFF) becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

/// Wide text of UTF-8 bytes, up to the first NUL. Each malformed stretch becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view bytes);

/// `Utf8ToWide` into a caller buffer: writes at most `capacity` characters (no terminator) and
/// returns how many it wrote.
size_t Utf8ToWide(std::string_view bytes, wchar_t* out, size_t capacity);

}  // namespace Quarn::Impl
