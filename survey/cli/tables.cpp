#include "tables.h"

#include <algorithm>
#include <cstdio>

#include "quarn/convert.h"

namespace Corvane::Cli {
namespace {

const char* const kHeadings[kColumnCount] = {"IP", "Port", "Mac", "USN", "Result"};
constexpr size_t kMaxDisplay = 60;

std::wstring Escape(wchar_t c) {
    switch (c) {
        case L'\r':
            return L"\\r";
        case L'\n':
            return L"\\n";
        case L'\t':
            return L"\\t";
        default:
            break;
    }
    wchar_t szCode[8];
    swprintf(szCode, 8, L"\\x%02x", static_cast<unsigned>(c));
    return szCode;
}

bool IsControl(wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

std::string Utf8(const std::wstring& str) {
    return Quarn::tcs_to_utf8(str);
}

std::string CsvField(const std::wstring& strCell) {
    std::string str = Utf8(strCell);
    if (str.find_first_of(",\"\r\n") == std::string::npos) {
        return str;
    }
    std::string strQuoted = "\"";
    for (char c : str) {
        strQuoted += c;
        if (c == '"') {
            strQuoted += '"';
        }
    }
    return strQuoted + "\"";
}

std::string JsonString(const std::wstring& strCell) {
    std::string strOut = "\"";
    for (wchar_t c : strCell) {
        if (c == L'"' || c == L'\\') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c == L'\n') {
            strOut += "\\n";
        } else if (c == L'\r') {
            strOut += "\\r";
        } else if (c == L'\t') {
            strOut += "\\t";
        } else if (c < 0x20) {
            char szCode[8];
            snprintf(szCode, sizeof szCode, "\\u%04x", static_cast<unsigned>(c));
            strOut += szCode;
        } else {
            strOut += Utf8(std::wstring(1, c));
        }
    }
    return strOut + "\"";
}

}  // namespace

std::wstring DisplayText(const std::wstring& strCell, size_t nMax) {
    std::wstring strTrimmed = strCell;
    while (!strTrimmed.empty() && (strTrimmed.back() == L'\n' || strTrimmed.back() == L'\r')) {
        strTrimmed.pop_back();
    }
    std::wstring strOut;
    for (wchar_t c : strTrimmed) {
        strOut += IsControl(c) ? Escape(c) : std::wstring(1, c);
    }
    if (strOut.size() > nMax) {
        strOut = strOut.substr(0, nMax > 3 ? nMax - 3 : 0) + L"...";
    }
    return strOut;
}

std::string FormatTable(const std::vector<Row>& rows) {
    std::vector<std::array<std::wstring, kColumnCount>> cells;
    size_t widths[kColumnCount];
    for (int c = 0; c < kColumnCount; ++c) {
        widths[c] = std::char_traits<char>::length(kHeadings[c]);
    }
    for (const Row& row : rows) {
        std::array<std::wstring, kColumnCount> line;
        for (int c = 0; c < kColumnCount; ++c) {
            line[c] = DisplayText(row[c], kMaxDisplay);
            widths[c] = std::max(widths[c], line[c].size());
        }
        cells.push_back(std::move(line));
    }
    auto formatLine = [&](const std::array<std::wstring, kColumnCount>& line) {
        std::wstring str;
        for (int c = 0; c < kColumnCount; ++c) {
            str += line[c];
            if (c + 1 < kColumnCount) {
                str += std::wstring(widths[c] - line[c].size() + 2, L' ');
            }
        }
        return Utf8(str) + "\n";
    };
    std::array<std::wstring, kColumnCount> heading;
    for (int c = 0; c < kColumnCount; ++c) {
        heading[c] = Quarn::utf8_to_tcs(kHeadings[c]);
    }
    std::string strOut = formatLine(heading);
    for (const auto& line : cells) {
        strOut += formatLine(line);
    }
    return strOut;
}

std::string FormatCsv(const std::vector<Row>& rows) {
    std::string strOut = "IP,Port,Mac,USN,Result\r\n";
    for (const Row& row : rows) {
        for (int c = 0; c < kColumnCount; ++c) {
            strOut += CsvField(row[c]);
            strOut += c + 1 < kColumnCount ? "," : "\r\n";
        }
    }
    return strOut;
}

std::string FormatJson(const std::vector<Row>& rows) {
    const char* const keys[kColumnCount] = {"ip", "port", "mac", "usn", "result"};
    std::string strOut = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        strOut += i == 0 ? "\n  {" : ",\n  {";
        for (int c = 0; c < kColumnCount; ++c) {
            strOut +=
                std::string(c == 0 ? "" : ", ") + "\"" + keys[c] + "\": " + JsonString(rows[i][c]);
        }
        strOut += "}";
    }
    return strOut + (rows.empty() ? "]\n" : "\n]\n");
}

}  // namespace Corvane::Cli
