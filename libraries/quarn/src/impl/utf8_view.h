#pragma once

// Wide text as UTF-8 bytes and back, from and into views: paths and terminal output are UTF-8,
// whatever the process locale. Internal to the library; the conversions are those of
// quarn/convert.h.

#include <string>
#include <string_view>

#include "quarn/convert.h"

namespace Quarn::Impl {

/// The view conversions of quarn/convert.h: up to the first NUL, with U+FFFD for what cannot be
/// converted.
using Quarn::Utf8ToWide;
using Quarn::WideToUtf8;

/// `Utf8ToWide` into a caller buffer: writes at most `capacity` characters (no terminator) and
/// returns how many it wrote.
size_t Utf8ToWide(std::string_view bytes, wchar_t* out, size_t capacity);

}  // namespace Quarn::Impl
