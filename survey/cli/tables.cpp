// corvane-cli's terminal text: cells escaped and cut for one line, and the aligned table.

#include "tables.h"

#include <algorithm>
#include <cwchar>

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

bool IsLineEnd(wchar_t c) {
    return c == L'\n' || c == L'\r';
}

}  // namespace

std::wstring_view TrimLineEnds(std::wstring_view strText) {
    while (!strText.empty() && IsLineEnd(strText.back())) {
        strText.remove_suffix(1);
    }
    return strText;
}

std::wstring EscapeLine(std::wstring_view strText, size_t nMax) {
    std::wstring strOut;
    for (size_t i = 0; i < strText.size() && strOut.size() <= nMax; ++i) {
        wchar_t c = strText[i];
        strOut += IsControl(c) ? Escape(c) : std::wstring(1, c);
    }
    if (strOut.size() > nMax) {
        strOut = strOut.substr(0, nMax > 3 ? nMax - 3 : 0) + L"...";
    }
    return strOut;
}

std::wstring DisplayText(const CellText& cell, size_t nMax) {
    size_t nSize = cell.Size();
    while (nSize > 0 && IsLineEnd(cell.At(nSize - 1))) {
        --nSize;
    }
    // Every character shows as one at least, so more than nMax + 1 of them are never needed.
    return EscapeLine(cell.Wide(0, std::min(nSize, nMax + 1)), nMax);
}

std::string FormatTable(const ResultTable& table) {
    // Two passes over the cells, one for the widths and one for the lines, so that only one line's
    // display texts are held at a time.
    size_t widths[kColumnCount];
    for (int c = 0; c < kColumnCount; ++c) {
        widths[c] = std::char_traits<char>::length(kHeadings[c]);
    }
    for (const ResultRow& row : table.Rows()) {
        for (int c = 0; c < kColumnCount; ++c) {
            widths[c] = std::max(widths[c], DisplayText(row[c], kMaxDisplay).size());
        }
    }
    auto formatLine = [&](const std::array<std::wstring, kColumnCount>& line) {
        std::wstring str;
        for (int c = 0; c < kColumnCount; ++c) {
            str += line[c];
            if (c + 1 < kColumnCount) {
                str += std::wstring(widths[c] - line[c].size() + 2, L' ');
            }
        }
        return Quarn::tcs_to_utf8(str) + "\n";
    };
    std::array<std::wstring, kColumnCount> line;
    for (int c = 0; c < kColumnCount; ++c) {
        line[c] = Quarn::utf8_to_tcs(kHeadings[c]);
    }
    std::string strOut = formatLine(line);
    for (const ResultRow& row : table.Rows()) {
        for (int c = 0; c < kColumnCount; ++c) {
            line[c] = DisplayText(row[c], kMaxDisplay);
        }
        strOut += formatLine(line);
    }
    return strOut;
}

}  // namespace Corvane::Cli
