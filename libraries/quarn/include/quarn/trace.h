#pragma once

// Trace output to standard error with printf-style formats.

#include "quarn/export.h"

namespace Quarn {

// Traces are printf-style messages for a developer. Formats follow the Windows printf family:
// in a wide format `%s` and `%c` take a wide string and a wide character (`%hs`, `%S` and `%hc`,
// `%C` a narrow one); in a narrow format `%S` and `%C` take wide ones; `%I64d`, `%I64u` (and
// `%I64x`, ...) take 64-bit integers, `%I32d` a 32-bit one and `%Id` a size-sized one.

/// Writes the formatted message to standard error, exactly as formatted: no prefix and no line
/// end are added. Standard error stands in for the debugger output of other platforms. Each
/// message goes to the system in one `write` call (continued only after a partial write), so
/// the messages of different threads stay whole on a terminal or a pipe (up to PIPE_BUF bytes).
QUARN_API void OutputTraceA(const char* pszFormat, ...);

/// Wide form of `OutputTraceA`: the formatted message is written to standard error as UTF-8.
QUARN_API void OutputTraceW(const wchar_t* pszFormat, ...);

/// Note traces type their message into a running Notepad window on Windows. There is no such
/// window on Linux, so a note trace behaves as it does when no Notepad is running: it does
/// nothing, and its arguments are not formatted.
QUARN_API void OutputNoteTraceA(const char* pszFormat, ...);

/// Wide form of `OutputNoteTraceA`; does nothing on Linux.
QUARN_API void OutputNoteTraceW(const wchar_t* pszFormat, ...);

}  // namespace Quarn
