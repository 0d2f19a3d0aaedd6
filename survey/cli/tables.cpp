// corvane-cli's terminal text: cells escaped and cut for one line, and the aligned table.

#include "tables.h"

#include <algorithm>
#include <cwchar>

#include "quarn/convert.h"
#include "results.h"

namespace Corvane::Cli {
namespace {

/// The table's columns: the cells, then the reason.
constexpr int kTableColumns = kColumnCount + 1;
const char* const kHeadings[kTableColumns] = {"IP", "Port", "Mac", "USN", "Result", "Reason"};
constexpr size_t kMaxDisplay = 60;
/// The most characters of a result that a -v line shows.
constexpr size_t kMaxLineResult = 100;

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

const CellText& ShownResult(const CellText& result, const ResultReason& reason) {
    static const CellText s_withheld(kLoginWithheld);
    bool bWithheld =
        reason.reason == Reason::BasicWithheld || reason.reason == Reason::BasicColonId;
    return bWithheld && result == kInvalidLogin ? s_withheld : result;
}

std::wstring QuoteField(std::wstring strText) {
    if (strText.find_first_of(L",\"") == std::wstring::npos) {
        return strText;
    }
    std::wstring strOut = L"\"";
    for (wchar_t c : strText) {
        strOut += c == L'"' ? L"\"\"" : std::wstring(1, c);
    }
    return strOut + L"\"";
}

std::wstring ResultLine(const ResultTable& table, int nRow) {
    const ResultRow& row = table.Rows()[static_cast<size_t>(nRow)];
    const CellText& result = ShownResult(row[kResultColumn], table.GetReason(nRow));
    return QuoteField(DisplayText(row[0], kMaxDisplay)) + L"," +
           QuoteField(DisplayText(row[1], kMaxDisplay)) + L"," +
           QuoteField(DisplayText(result, kMaxLineResult));
}

void FormatTable(const ResultTable& table, const std::function<void(std::string_view)>& fnWrite) {
    // Two passes over the cells, one for the widths and one for the lines, so that only one line's
    // display texts are held at a time.
    using Line = std::array<std::wstring, kTableColumns>;
    auto rowLine = [&](int nRow) {
        const ResultRow& row = table.Rows()[static_cast<size_t>(nRow)];
        const ResultReason reason = table.GetReason(nRow);
        Line line;
        for (int c = 0; c < kColumnCount; ++c) {
            line[c] =
                DisplayText(c == kResultColumn ? ShownResult(row[c], reason) : row[c], kMaxDisplay);
        }
        line[kColumnCount] = Quarn::utf8_to_tcs(ReasonKey(reason.reason));
        return line;
    };
    size_t widths[kTableColumns];
    for (int c = 0; c < kTableColumns; ++c) {
        widths[c] = std::char_traits<char>::length(kHeadings[c]);
    }
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        Line line = rowLine(nRow);
        for (int c = 0; c < kTableColumns; ++c) {
            widths[c] = std::max(widths[c], line[c].size());
        }
    }
    auto formatLine = [&](const Line& line) {
        std::wstring str;
        for (int c = 0; c < kTableColumns; ++c) {
            str += line[c];
            if (c + 1 < kTableColumns) {
                str += std::wstring(widths[c] - line[c].size() + 2, L' ');
            }
        }
        return Quarn::tcs_to_utf8(str) + "\n";
    };
    Line heading;
    for (int c = 0; c < kTableColumns; ++c) {
        heading[c] = Quarn::utf8_to_tcs(kHeadings[c]);
    }
    std::string strPiece = formatLine(heading);
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        strPiece += formatLine(rowLine(nRow));
        if (strPiece.size() >= kTablePiece) {
            fnWrite(strPiece);
            strPiece.clear();
        }
    }
    fnWrite(strPiece);
}

}  // namespace Corvane::Cli
