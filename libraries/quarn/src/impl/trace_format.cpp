// printf-style formatting with the Windows meaning of the conversions, for the traces and the
// debug log.

#include "trace_format.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>

namespace Quarn::Impl {

namespace {

template <class Ch>
bool IsOneOf(Ch c, const char* set) {
    for (; *set; ++set) {
        if (c == static_cast<Ch>(*set)) {
            return true;
        }
    }
    return false;
}

template <class Ch>
void AppendAscii(std::basic_string<Ch>& out, const char* text) {
    for (; *text; ++text) {
        out.push_back(static_cast<Ch>(*text));
    }
}

// Copies one conversion, `p` just past its '%', and returns the position after it.
template <class Ch>
const Ch* TranslateConversion(std::basic_string<Ch>& out, const Ch* p, bool wideFormat) {
    while (*p && IsOneOf(*p, "0123456789-+ #'.*$")) {
        out.push_back(*p++);
    }
    // Length modifier: 'h' narrow, 'l'/'w' wide for strings and characters.
    char width = 0;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        AppendAscii(out, "ll");
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        p += 3;
    } else if (p[0] == 'I') {
        out.push_back('z');
        ++p;
    } else if (p[0] == 'w') {
        width = 'l';
        ++p;
    } else {
        while (*p && IsOneOf(*p, "hlLjzt")) {
            width = (*p == 'h' || *p == 'l') ? static_cast<char>(*p) : width;
            out.push_back(*p++);
        }
    }
    if (!*p) {
        return p;
    }
    const Ch c = *p++;
    if (IsOneOf(c, "sScC")) {
        const bool upper = c == 'S' || c == 'C';
        const bool wideArg = width ? width == 'l' : wideFormat != upper;
        while (!out.empty() && IsOneOf(out.back(), "hl")) {
            out.pop_back();
        }
        if (wideArg) {
            out.push_back('l');
        }
        out.push_back(upper ? static_cast<Ch>(c + ('a' - 'A')) : c);
    } else {
        out.push_back(c);
    }
    return p;
}

// Rewrites `p` into `out` (emptied first).
template <class Ch>
void Translate(const Ch* p, bool wideFormat, std::basic_string<Ch>& out) {
    out.clear();
    while (*p) {
        const Ch c = *p++;
        out.push_back(c);
        if (c != '%') {
            continue;
        }
        if (*p == '%') {
            out.push_back(*p++);
            continue;
        }
        p = TranslateConversion(out, p, wideFormat);
    }
}

// Above this many characters a failing wide format is taken as unformattable, not as too long.
constexpr size_t kMaxWideMessage = size_t{1} << 26;

}  // namespace

// The format handed to vsnprintf is the caller's format rewritten for glibc: a runtime value by
// design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

bool AppendFormatV(std::string& out, const char* pszFormat, va_list args) {
    // Formats straight into the output, and a second time only when the first guess of room was
    // too small. The translated format lives in a buffer of the thread, reused from call to call.
    thread_local std::string format;
    Translate(pszFormat, false, format);
    const size_t start = out.size();
    const size_t room = 256;
    out.resize(start + room);
    va_list attempt;
    va_copy(attempt, args);
    const int length = std::vsnprintf(out.data() + start, room, format.c_str(), attempt);
    va_end(attempt);
    if (length < 0) {
        out.resize(start);
        return false;
    }
    const auto size = static_cast<size_t>(length);
    if (size >= room) {
        out.resize(start + size + 1);
        std::vsnprintf(out.data() + start, size + 1, format.c_str(), args);
    }
    out.resize(start + size);
    return true;
}

#pragma GCC diagnostic pop

bool AppendFormatV(std::wstring& out, const wchar_t* pszFormat, va_list args) {
    // vswprintf cannot measure: it fails both when the buffer is too small and when an argument
    // cannot be converted (EILSEQ), so grow until it fits or the failure is not about room.
    thread_local std::wstring format;
    Translate(pszFormat, true, format);
    const size_t start = out.size();
    for (size_t room = 256 + format.size(); room <= kMaxWideMessage; room *= 2) {
        out.resize(start + room);
        va_list attempt;
        va_copy(attempt, args);
        errno = 0;
        const int length = std::vswprintf(out.data() + start, room, format.c_str(), attempt);
        va_end(attempt);
        if (length >= 0) {
            out.resize(start + static_cast<size_t>(length));
            return true;
        }
        if (errno == EILSEQ) {
            break;
        }
    }
    out.resize(start);
    return false;
}

}  // namespace Quarn::Impl
