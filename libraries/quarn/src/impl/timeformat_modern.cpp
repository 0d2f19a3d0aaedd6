// Date-time texts by byte patterns (UTF-8), rendered through the wide-character patterns.

#include "quarn/timeformat.h"

#include <string>
#include <string_view>

namespace Quarn {

namespace {

// Token letters and everything a token renders are ASCII, and no byte of a multi-byte sequence
// is a token letter, so each byte can stand for itself as one wide character and come back
// unchanged: the pattern's other bytes, malformed sequences included, are copied as they are.
std::wstring BytesToWide(std::string_view bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (const char c : bytes) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

std::string WideToBytes(const std::wstring& wide) {
    std::string bytes;
    bytes.reserve(wide.size());
    for (const wchar_t c : wide) {
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    }
    return bytes;
}

}  // namespace

std::string FormatDateTime(std::string_view fmt, const SysTime& st) {
    return WideToBytes(GetDateTimeFormat(BytesToWide(fmt), st));
}

std::string FormatDateTime(std::string_view fmt, TimePoint t) {
    return WideToBytes(GetDateTimeFormat(BytesToWide(fmt), ToTimeValue(t)));
}

}  // namespace Quarn
