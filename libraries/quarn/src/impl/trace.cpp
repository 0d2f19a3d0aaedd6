// Trace output to standard error.

#include "quarn/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "convert_os.h"
#include "trace_format.h"

namespace Quarn {

namespace {

void WriteToStandardError(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, p, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        p += written;
        left -= static_cast<size_t>(written);
    }
}

void WriteToStandardError(const std::wstring& text) {
    WriteToStandardError(Impl::WideToUtf8(text));
}

template <class Ch>
void TraceV(const Ch* pszFormat, va_list args) {
    std::basic_string<Ch> message;
    if (pszFormat && Impl::AppendFormatV(message, pszFormat, args))
        WriteToStandardError(message);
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
