#pragma once

// Date, time and size texts formatted as the Windows formatting functions give them.

#include <cerrno>
#include <string>
#include <string_view>

#include "quarn/expected.h"
#include "quarn/export.h"
#include "quarn/time.h"

// Text renderers for date-times and sizes.
//
// Date-time patterns are case sensitive. A token is a whole run of consecutive token letters
// (F H M S T Y d f h m s t y); every other character is copied as it is, and there is no quoting.
// A token in this table is replaced, any other token (such as "HHmm" or "YYYY") is copied
// unchanged:
//
//   y     the century (nYear / 100)        yy   the century, two digits
//   yyy   the year, at least three digits  yyyy the year, at least four digits
//   M MM  month      d dd  day      H HH  hour 0 .. 23      m mm  minute      s ss  second
//   h hh  hour less 12 when above 12 (0 stays 0, 12 stays 12)
//   f     tenths of a second      ff  hundredths, two digits      fff  milliseconds, three digits
//   F FF FFF  as f ff fff, but nothing at all when the value is 0
//   t     "A" before noon, else "P"        tt   "AM" or "PM"
//
// The one-letter forms print the number without padding, the longer ones pad it with zeros.

namespace Quarn {

/// Renders `st` by the pattern `fmt` into `out`; 1 when the result is not empty, else 0.
QUARN_API int GetDateTimeFormat(std::wstring& out, const std::wstring& fmt, const SysTime& st);

/// Renders `st` by the pattern `fmt` and returns the text (empty for an empty result).
QUARN_API std::wstring GetDateTimeFormat(const std::wstring& fmt, const SysTime& st);

/// Renders `st` into `buf`, `size` characters with the terminator. 0, writing nothing, when `buf`
/// is null, `size` is 0, the result is empty or it does not fit.
QUARN_API int GetDateTimeFormat(wchar_t* buf, unsigned size, const std::wstring& fmt,
                                const SysTime& st);

/// Renders a time value, converted without any time zone. A value that does not convert renders
/// as the all-zero record.
QUARN_API int GetDateTimeFormat(std::wstring& out, const std::wstring& fmt, const long long& xTime);

/// Renders a time value, converted without any time zone, and returns the text.
QUARN_API std::wstring GetDateTimeFormat(const std::wstring& fmt, const long long& xTime);

/// Renders a time value, converted without any time zone, into a buffer (see above).
QUARN_API int GetDateTimeFormat(wchar_t* buf, unsigned size, const std::wstring& fmt,
                                const long long& xTime);

/// Scales `size` by 1024 until it is below 1024, at most six times, into `value`, and returns the
/// number of divisions (0 for bytes, 1 for units of 1024 bytes, .. 6). A negative size gives 0.
QUARN_API int GetSizeUnit(long long size, double& value);

/// Writes `value` as grouped decimal text into `buf` (`size` characters with the terminator):
/// the six-decimal text of `value` rounded half up to `digits` (0 .. 9) decimals, groups of three
/// separated by ",", "." before the decimals, no zero before the point (".5"; "0" for a zero
/// integer text), a leading "-" for a negative number that does not round to zero. 0 only for a
/// null `buf` or a `size` of 0; otherwise 1, and when the text cannot be made (it does not fit,
/// `digits` is out of range, `value` is not finite) `buf` holds the empty text.
QUARN_API int GetSizeFormat(wchar_t* buf, unsigned size, double value, int digits);

/// Writes `value` as grouped decimal text with `digits` decimals into `out` (the whole text,
/// whatever its length; empty when it cannot be made). Always 1.
QUARN_API int GetSizeFormat(std::wstring& out, double value, int digits);

/// Writes `value` as grouped integer text ("-1,234,567") into `buf`, as the decimal form does.
QUARN_API int GetSizeFormat(wchar_t* buf, unsigned size, long long value);

/// Writes `value` as grouped integer text into `out`. Always 1.
QUARN_API int GetSizeFormat(std::wstring& out, long long value);

// Modern forms

/// Renders `st` by the pattern `fmt`, as `GetDateTimeFormat(fmt, st)` does (empty for an empty
/// result). Example:
/// @code
/// std::wstring text = Quarn::FormatDateTime(L"yyyy-MM-dd HH:mm", st);
/// @endcode
[[nodiscard]] inline std::wstring FormatDateTime(std::wstring_view fmt, const SysTime& st) {
    return GetDateTimeFormat(std::wstring(fmt), st);
}

/// Renders a UTC time point, converted without any time zone, as `GetDateTimeFormat(fmt, t)`
/// renders its time value (one without a record form renders as the all-zero record).
[[nodiscard]] inline std::wstring FormatDateTime(std::wstring_view fmt, TimePoint t) {
    return GetDateTimeFormat(std::wstring(fmt), ToTimeValue(t));
}

/// Renders `st` by the pattern `fmt` given as UTF-8 (or any ASCII-based) bytes: the tokens of
/// `GetDateTimeFormat`, every other byte copied as it is. Example:
/// @code
/// std::string text = Quarn::FormatDateTime("dd.MM.yyyy \xE2\x80\x93 HH:mm", st);
/// @endcode
[[nodiscard]] QUARN_API std::string FormatDateTime(std::string_view fmt, const SysTime& st);

/// Renders a UTC time point, converted without any time zone, by a UTF-8 pattern (one without
/// a record form renders as the all-zero record).
[[nodiscard]] QUARN_API std::string FormatDateTime(std::string_view fmt, TimePoint t);

/// A size scaled by 1024: `value` in units of 1024^`unit` bytes.
struct ScaledSize {
    int unit = 0;        ///< the number of divisions by 1024, 0 .. 6
    double value = 0.0;  ///< the size in that unit
};

/// `size` scaled as `GetSizeUnit(size, value)` scales it. Example: `ScaleSize(1536)` is
/// {1, 1.5}.
[[nodiscard]] inline ScaledSize ScaleSize(long long size) {
    ScaledSize scaled;
    scaled.unit = GetSizeUnit(size, scaled.value);
    return scaled;
}

/// `value` as grouped decimal text with `digits` decimals, as `GetSizeFormat(out, value, digits)`
/// writes it; an error (EINVAL) where that writes the empty text (`digits` outside 0 .. 9, a
/// value that is not finite). Example: `FormatSize(1234567.891, 2)` holds L"1,234,567.89".
[[nodiscard]] inline Expected<std::wstring> FormatSize(double value, int digits) {
    std::wstring text;
    GetSizeFormat(text, value, digits);
    if (text.empty()) {
        return Error{EINVAL, "the size has no decimal text with these digits"};
    }
    return text;
}

/// `value` as grouped integer text ("-1,234,567"), as `GetSizeFormat(out, value)` writes it.
[[nodiscard]] inline std::wstring FormatSize(long long value) {
    std::wstring text;
    GetSizeFormat(text, value);
    return text;
}

}  // namespace Quarn
