#pragma once

// printf-style formatting with the Windows meaning of the conversions, shared by the traces and
// the debug log. Internal to the library.

#include <cstdarg>
#include <string>

namespace Quarn::Impl {

/// Appends the message formatted from a Windows printf format to `out`. The format is first
/// rewritten for glibc: `%I64d` becomes `%lld`, `%I32d` `%d`, `%Id` `%zd`; string and character
/// conversions get the `l` that selects a wide argument exactly when Windows would read one
/// (`%s` and `%c` are wide in a wide format, `%S` and `%C` are the other width, `%hs` is always
/// narrow and `%ls`, `%ws` always wide). Returns false, leaving `out` as it was, when the
/// arguments cannot be formatted (for instance a string that the process locale cannot convert).
bool AppendFormatV(std::string& out, const char* pszFormat, va_list args);
/// Wide form of `AppendFormatV`.
bool AppendFormatV(std::wstring& out, const wchar_t* pszFormat, va_list args);

}  // namespace Quarn::Impl
