// printf-style formatting with the Windows meaning of the conversions, for the traces and the
// debug log.

#include "trace_format.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cwchar>
#include <type_traits>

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

// A conversion that the plain formatting writes itself: no flags, width or precision, an integer
// (d, i, u, x) of any length or a string of the format's own width, and "%%".
struct PlainConversion {
    char kind = 0;  // d, i, u, x, s or %
    int longs = 0;  // 0: int, 1: long, 2: long long
};

// Reads the plain conversion at `p`, just past its '%'; null when it is not one.
template <class Ch>
const Ch* ReadPlainConversion(const Ch* p, PlainConversion& conversion) {
    conversion = {};
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        conversion.longs = 2;
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        p += 3;
    } else {
        for (; *p == 'l' && conversion.longs < 2; ++p) {
            ++conversion.longs;
        }
    }
    if (*p == 0 || !IsOneOf(*p, "diuxs%") || (IsOneOf(*p, "s%") && conversion.longs != 0) ||
        (*p == '%' && p[-1] != '%')) {
        return nullptr;
    }
    conversion.kind = static_cast<char>(*p);
    return p + 1;
}

// Whether every conversion of `p` is a plain one.
template <class Ch>
bool IsPlainFormat(const Ch* p) {
    PlainConversion conversion;
    while (*p) {
        if (*p++ != '%') {
            continue;
        }
        p = ReadPlainConversion(p, conversion);
        if (!p) {
            return false;
        }
    }
    return true;
}

// Takes an integer argument of type `Signed` or its unsigned type and appends it in `base`.
template <class Signed, class Ch>
void AppendIntegerArg(std::basic_string<Ch>& out, bool isSigned, int base, va_list& args) {
    char digits[24];
    char* const end = digits + sizeof digits;
    const char* const last =
        isSigned ? std::to_chars(digits, end, va_arg(args, Signed), base).ptr
                 : std::to_chars(digits, end, va_arg(args, std::make_unsigned_t<Signed>), base).ptr;
    out.append(static_cast<const char*>(digits), last);
}

// Takes the integer argument of `conversion` and appends it as vsnprintf would.
template <class Ch>
void AppendIntegerArg(std::basic_string<Ch>& out, const PlainConversion& conversion,
                      va_list& args) {
    const bool isSigned = conversion.kind == 'd' || conversion.kind == 'i';
    const int base = conversion.kind == 'x' ? 16 : 10;
    if (conversion.longs == 0) {
        AppendIntegerArg<int>(out, isSigned, base, args);
    } else if (conversion.longs == 1) {
        AppendIntegerArg<long>(out, isSigned, base, args);
    } else {
        AppendIntegerArg<long long>(out, isSigned, base, args);
    }
}

// Formats a plain format (see `IsPlainFormat`) without the printf engine, which costs several
// times more for the text and integers that most lines hold. A null string prints as "(null)",
// as glibc prints it.
template <class Ch>
void AppendPlainFormat(std::basic_string<Ch>& out, const Ch* p, va_list args) {
    static constexpr Ch kNull[] = {'(', 'n', 'u', 'l', 'l', ')', '\0'};
    va_list own;
    va_copy(own, args);
    PlainConversion conversion;
    while (*p) {
        const Ch* const text = p;
        while (*p && *p != '%') {
            ++p;
        }
        out.append(text, p);
        if (!*p) {
            break;
        }
        p = ReadPlainConversion(p + 1, conversion);
        if (conversion.kind == '%') {
            out.push_back(Ch('%'));
        } else if (conversion.kind == 's') {
            const Ch* const string = va_arg(own, const Ch*);
            out.append(string ? string : kNull);
        } else {
            AppendIntegerArg(out, conversion, own);
        }
    }
    va_end(own);
}

}  // namespace

// The format handed to vsnprintf is the caller's format rewritten for glibc: a runtime value by
// design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

bool AppendFormatV(std::string& out, const char* pszFormat, va_list args) {
    if (IsPlainFormat(pszFormat)) {
        AppendPlainFormat(out, pszFormat, args);
        return true;
    }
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
    if (IsPlainFormat(pszFormat)) {
        AppendPlainFormat(out, pszFormat, args);
        return true;
    }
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
