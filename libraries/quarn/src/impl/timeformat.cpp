// Date, time and size texts formatted as the Windows formatting functions give them.

#include "quarn/timeformat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cwchar>
#include <string_view>

namespace Quarn {

namespace {

// ---- Date-time patterns ----

enum class Field {
    Century,
    Year,
    Month,
    Day,
    Hour12,
    Hour,
    Minute,
    Second,
    Tenths,
    Hundredths,
    Milliseconds,
    Meridiem
};

struct Token {
    wchar_t letter;  // the letter, repeated `count` times
    unsigned count;
    Field field;
    bool omitZero;  // nothing at all when the value is 0
};

constexpr Token kTokens[] = {
    {L'y', 1, Field::Century, false},      {L'y', 2, Field::Century, false},
    {L'y', 3, Field::Year, false},         {L'y', 4, Field::Year, false},
    {L'M', 1, Field::Month, false},        {L'M', 2, Field::Month, false},
    {L'd', 1, Field::Day, false},          {L'd', 2, Field::Day, false},
    {L'h', 1, Field::Hour12, false},       {L'h', 2, Field::Hour12, false},
    {L'H', 1, Field::Hour, false},         {L'H', 2, Field::Hour, false},
    {L'm', 1, Field::Minute, false},       {L'm', 2, Field::Minute, false},
    {L's', 1, Field::Second, false},       {L's', 2, Field::Second, false},
    {L'f', 1, Field::Tenths, false},       {L'f', 2, Field::Hundredths, false},
    {L'f', 3, Field::Milliseconds, false}, {L'F', 1, Field::Tenths, true},
    {L'F', 2, Field::Hundredths, true},    {L'F', 3, Field::Milliseconds, true},
    {L't', 1, Field::Meridiem, false},     {L't', 2, Field::Meridiem, false},
};

constexpr unsigned kLongestToken = 4;

bool IsTokenLetter(wchar_t c) {
    switch (c) {
        case L'F':
        case L'H':
        case L'M':
        case L'S':
        case L'T':
        case L'Y':
        case L'd':
        case L'f':
        case L'h':
        case L'm':
        case L's':
        case L't':
        case L'y':
            return true;
        default:
            return false;
    }
}

// kTokens indexed by letter (all token letters are ASCII) and count; -1 where none.
constexpr auto kTokenIndex = [] {
    std::array<std::array<signed char, kLongestToken + 1>, 128> index{};
    for (auto& row : index) {
        row.fill(-1);
    }
    for (std::size_t i = 0; i < std::size(kTokens); ++i) {
        index[static_cast<std::size_t>(kTokens[i].letter)][kTokens[i].count] =
            static_cast<signed char>(i);
    }
    return index;
}();

// The table entry of a run of token letters, or null when the run is not in the table.
const Token* FindToken(std::wstring_view run) {
    if (run.empty() || run.size() > kLongestToken) {
        return nullptr;
    }
    for (const wchar_t c : run) {
        if (c != run[0]) {
            return nullptr;
        }
    }
    const int i = kTokenIndex[static_cast<std::size_t>(run[0]) & 127][run.size()];
    return i < 0 ? nullptr : &kTokens[i];
}

int FieldValue(Field field, const SysTime& st) {
    switch (field) {
        case Field::Century:
            return st.nYear / 100;
        case Field::Year:
            return st.nYear;
        case Field::Month:
            return st.nMonth;
        case Field::Day:
            return st.nDay;
        case Field::Hour12:
            return st.nHour > 12 ? st.nHour - 12 : st.nHour;
        case Field::Hour:
        case Field::Meridiem:
            return st.nHour;
        case Field::Minute:
            return st.nMinute;
        case Field::Second:
            return st.nSecond;
        case Field::Tenths:
            return st.nMilliseconds / 100;
        case Field::Hundredths:
            return st.nMilliseconds / 10;
        case Field::Milliseconds:
            return st.nMilliseconds;
    }
    return 0;
}

// Appends `value` as printf's "%0<width>d" does: zeros pad the text, sign included, to `width`.
void AppendNumber(std::wstring& out, int value, unsigned width) {
    wchar_t text[16];
    wchar_t* const end = text + 16;
    wchar_t* p = end;
    long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    do {
        *--p = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const unsigned digits = width - (value < 0 ? 1 : 0);
    while (static_cast<unsigned>(end - p) < digits && p > text + 1) {
        *--p = L'0';
    }
    if (value < 0) {
        *--p = L'-';
    }
    out.append(p, static_cast<std::size_t>(end - p));
}

void RenderToken(std::wstring& out, std::wstring_view run, const SysTime& st) {
    const Token* token = FindToken(run);
    if (token == nullptr) {
        out.append(run);
        return;
    }
    const int value = FieldValue(token->field, st);
    if (token->field == Field::Meridiem) {
        out.append(value < 12 ? L"AM" : L"PM", token->count);
    } else if (!token->omitZero || value != 0) {
        AppendNumber(out, value, token->count);
    }
}

// Copies `text` with its terminator into a buffer of `size` characters when it fits.
int CopyToBuffer(const std::wstring& text, wchar_t* buf, unsigned size) {
    if (size <= text.size()) {
        return 0;
    }
    std::wmemcpy(buf, text.c_str(), text.size() + 1);
    return 1;
}

SysTime ZoneLessRecord(const long long& xTime) {
    SysTime st;
    TimeToSysTime(xTime, st);
    return st;
}

// ---- Grouped decimal numbers ----

constexpr int kMaxDigits = 9;

// A plain decimal text ("-1234.5678") taken apart.
struct DecimalText {
    bool negative = false;
    std::string_view whole;     // digits before the point, at least one
    std::string_view fraction;  // digits after it, maybe none
};

// Splits `text` into sign, whole part and fraction; false when it is not a plain decimal number.
bool ParseDecimal(std::string_view text, DecimalText& number) {
    number.negative = !text.empty() && text[0] == '-';
    if (number.negative) {
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    number.whole = text.substr(0, point);
    number.fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    return !number.whole.empty() &&
           number.whole.find_first_not_of("0123456789") == std::string_view::npos &&
           number.fraction.find_first_not_of("0123456789") == std::string_view::npos;
}

// The kept digits, whole part then `decimals` decimals (padded with zeros), rounded half up: one
// more when the first dropped decimal is 5 or more.
std::string RoundDigits(const DecimalText& number, std::size_t decimals) {
    std::string kept(number.whole);
    kept.append(number.fraction.substr(0, decimals));
    kept.append(decimals - std::min(decimals, number.fraction.size()), '0');
    if (number.fraction.size() > decimals && number.fraction[decimals] >= '5') {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') {
            kept[--i] = '0';
        }
        if (i == 0) {
            kept.insert(kept.begin(), '1');
        } else {
            ++kept[i - 1];
        }
    }
    return kept;
}

// Writes rounded digits, of which the last `decimals` are decimals, as grouped text: a sign
// unless the value is zero, the whole part without leading zeros in groups of three, the point and
// the decimals.
void GroupDigits(const std::string& kept, std::size_t decimals, bool negative, std::wstring& out) {
    std::string_view intPart(kept.data(), kept.size() - decimals);
    const std::string_view decPart(kept.data() + intPart.size(), decimals);
    intPart.remove_prefix(std::min(intPart.find_first_not_of('0'), intPart.size()));

    out.clear();
    if (negative && kept.find_first_not_of('0') != std::string::npos) {
        out.push_back(L'-');
    }
    if (intPart.empty() && decimals == 0) {
        out.push_back(L'0');
    }
    for (std::size_t i = 0; i < intPart.size(); ++i) {
        if (i != 0 && (intPart.size() - i) % 3 == 0) {
            out.push_back(L',');
        }
        out.push_back(static_cast<wchar_t>(intPart[i]));
    }
    if (decimals != 0) {
        out.push_back(L'.');
        out.append(decPart.begin(), decPart.end());
    }
}

// Rewrites a plain decimal text ("-1234.5678") as grouped text with `digits` decimals, rounding
// half up on the text. False for a text that is not a plain decimal number or bad `digits`.
bool FormatNumber(std::string_view text, int digits, std::wstring& out) {
    DecimalText number;
    if (digits < 0 || digits > kMaxDigits || !ParseDecimal(text, number)) {
        return false;
    }
    const auto decimals = static_cast<std::size_t>(digits);
    GroupDigits(RoundDigits(number, decimals), decimals, number.negative, out);
    return true;
}

// The six-decimal text of `value`, as "%f" prints it in the classic locale.
std::string_view SixDecimals(double value, char (&text)[512]) {
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string_view(text, static_cast<std::size_t>(result.ptr - text));
}

std::string_view IntegerText(long long value, char (&text)[512]) {
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string_view(text, static_cast<std::size_t>(result.ptr - text));
}

// The buffer forms of GetSizeFormat: the empty text when the number text cannot be made or does
// not fit, and 1 whenever there is a buffer.
int WriteNumber(wchar_t* buf, unsigned size, std::string_view text, int digits) {
    if (buf == nullptr || size == 0) {
        return 0;
    }
    std::wstring out;
    if (!FormatNumber(text, digits, out) || !CopyToBuffer(out, buf, size)) {
        buf[0] = L'\0';
    }
    return 1;
}

int AssignNumber(std::wstring& out, std::string_view text, int digits) {
    if (!FormatNumber(text, digits, out)) {
        out.clear();
    }
    return 1;
}

}  // namespace

int GetDateTimeFormat(std::wstring& out, const std::wstring& fmt, const SysTime& st) {
    out.clear();
    const std::wstring_view pattern(fmt);
    std::size_t tokenStart = 0;
    std::size_t tokenLength = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (IsTokenLetter(pattern[i])) {
            if (tokenLength == 0) {
                tokenStart = i;
            }
            ++tokenLength;
            continue;
        }
        RenderToken(out, pattern.substr(tokenStart, tokenLength), st);
        tokenLength = 0;
        out.push_back(pattern[i]);
    }
    RenderToken(out, pattern.substr(tokenStart, tokenLength), st);
    return out.empty() ? 0 : 1;
}

std::wstring GetDateTimeFormat(const std::wstring& fmt, const SysTime& st) {
    std::wstring out;
    GetDateTimeFormat(out, fmt, st);
    return out;
}

int GetDateTimeFormat(wchar_t* buf, unsigned size, const std::wstring& fmt, const SysTime& st) {
    if (buf == nullptr || size == 0) {
        return 0;
    }
    std::wstring text;
    if (!GetDateTimeFormat(text, fmt, st)) {
        return 0;
    }
    return CopyToBuffer(text, buf, size);
}

int GetDateTimeFormat(std::wstring& out, const std::wstring& fmt, const long long& xTime) {
    return GetDateTimeFormat(out, fmt, ZoneLessRecord(xTime));
}

std::wstring GetDateTimeFormat(const std::wstring& fmt, const long long& xTime) {
    return GetDateTimeFormat(fmt, ZoneLessRecord(xTime));
}

int GetDateTimeFormat(wchar_t* buf, unsigned size, const std::wstring& fmt,
                      const long long& xTime) {
    return GetDateTimeFormat(buf, size, fmt, ZoneLessRecord(xTime));
}

int GetSizeUnit(long long size, double& value) {
    value = static_cast<double>(size);
    for (int divisions = 0; divisions < 6; ++divisions) {
        if (value < 1024.0) {
            return divisions;
        }
        value /= 1024.0;
    }
    return 6;
}

int GetSizeFormat(wchar_t* buf, unsigned size, double value, int digits) {
    char text[512];
    return WriteNumber(buf, size, SixDecimals(value, text), digits);
}

int GetSizeFormat(std::wstring& out, double value, int digits) {
    char text[512];
    return AssignNumber(out, SixDecimals(value, text), digits);
}

int GetSizeFormat(wchar_t* buf, unsigned size, long long value) {
    char text[512];
    return WriteNumber(buf, size, IntegerText(value, text), 0);
}

int GetSizeFormat(std::wstring& out, long long value) {
    char text[512];
    return AssignNumber(out, IntegerText(value, text), 0);
}

}  // namespace Quarn
