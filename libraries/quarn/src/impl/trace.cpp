// Trace output to standard error.

#include "quarn/trace.h"

#include <unistd.h>

#include <cstdio>
#include <cwchar>

#include "trace_format.h"
#include "trace_write.h"
#include "utf8_view.h"

namespace Quarn {

namespace {

// Formats printf-style messages and writes them to standard error. Both entry points hand their
// arguments to TraceV, whose character type picks the overload here; wide text becomes UTF-8
// first. Write errors are ignored.
void WriteToStandardError(const std::string& text) {
    Impl::WriteAll(STDERR_FILENO, text.data(), text.size());
}

void WriteToStandardError(const std::wstring& text) {
    WriteToStandardError(Impl::WideToUtf8(text));
}

template <class Ch>
void TraceV(const Ch* pszFormat, va_list args) {
    std::basic_string<Ch> message;
    // The null test must come first, as AppendFormatV reads the format at once. A message that
    // cannot be formatted is dropped whole.
    if (pszFormat && Impl::AppendFormatV(message, pszFormat, args)) {
        WriteToStandardError(message);
    }
}

}  // namespace

void OutputTraceA(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    TraceV(pszFormat, args);
    va_end(args);
}

void OutputTraceW(const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    TraceV(pszFormat, args);
    va_end(args);
}

void OutputNoteTraceA(const char*, ...) {}

void OutputNoteTraceW(const wchar_t*, ...) {}

}  // namespace Quarn
