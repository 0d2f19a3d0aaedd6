#include "tables.h"

#include <algorithm>
#include <cstdio>

#include "fdio.h"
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

/// Writes one character as UTF-8.
void PutUtf8(wchar_t c, FdWriter& out) {
    if (c < 0x80) {
        out.Put(static_cast<char>(c));
    } else {
        out.Write(Quarn::tcs_to_utf8(std::wstring(1, c)));
    }
}

void WriteCsvField(const CellText& cell, FdWriter& out) {
    bool bQuoted = false;
    for (size_t i = 0; i < cell.Size() && !bQuoted; ++i) {
        wchar_t c = cell.At(i);
        bQuoted = c == L',' || c == L'"' || IsLineEnd(c);
    }
    if (bQuoted) {
        out.Put('"');
    }
    for (size_t i = 0; i < cell.Size(); ++i) {
        wchar_t c = cell.At(i);
        PutUtf8(c, out);
        if (c == L'"') {
            out.Put('"');
        }
    }
    if (bQuoted) {
        out.Put('"');
    }
}

void WriteJsonString(const CellText& cell, FdWriter& out) {
    out.Put('"');
    for (size_t i = 0; i < cell.Size(); ++i) {
        wchar_t c = cell.At(i);
        if (c == L'"' || c == L'\\') {
            out.Put('\\');
            out.Put(static_cast<char>(c));
        } else if (c == L'\n') {
            out.Write("\\n");
        } else if (c == L'\r') {
            out.Write("\\r");
        } else if (c == L'\t') {
            out.Write("\\t");
        } else if (c < 0x20) {
            char szCode[8];
            snprintf(szCode, sizeof szCode, "\\u%04x", static_cast<unsigned>(c));
            out.Write(szCode);
        } else {
            PutUtf8(c, out);
        }
    }
    out.Put('"');
}

/// True for a port text that JSON can give as a number: 0 .. 65535 in decimal, without sign,
/// blanks or leading zeros.
bool IsPortNumber(const CellText& cell) {
    if (cell.Size() == 0 || cell.Size() > 5 || (cell.Size() > 1 && cell.At(0) == L'0')) {
        return false;
    }
    long nValue = 0;
    for (size_t i = 0; i < cell.Size(); ++i) {
        wchar_t c = cell.At(i);
        if (c < L'0' || c > L'9') {
            return false;
        }
        nValue = nValue * 10 + (c - L'0');
    }
    return nValue <= 65535;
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

void WriteCsv(const ResultTable& table, FdWriter& out, bool bReasons) {
    out.Write(bReasons ? "IP,Port,Mac,USN,Result,Reason,Status,Insecure\r\n"
                       : "IP,Port,Mac,USN,Result\r\n");
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        const ResultRow& row = table.Rows()[static_cast<size_t>(nRow)];
        for (int c = 0; c < kColumnCount; ++c) {
            WriteCsvField(row[c], out);
            out.Write(c + 1 < kColumnCount ? "," : "");
        }
        if (bReasons) {
            ResultReason reason = table.GetReason(nRow);
            out.Write(std::string(",") + ReasonKey(reason.reason) + ",");
            out.Write(reason.nStatus != 0 ? std::to_string(reason.nStatus) : "");
            out.Write(reason.bInsecure ? ",yes" : ",");
        }
        out.Write("\r\n");
    }
}

void WriteJsonRow(const ResultRow& row, FdWriter& out, const ResultReason* pReason) {
    const char* const keys[kColumnCount] = {"ip", "port", "mac", "usn", "result"};
    out.Put('{');
    for (int c = 0; c < kColumnCount; ++c) {
        out.Write(c == 0 ? "\"" : ", \"");
        out.Write(keys[c]);
        out.Write("\": ");
        if (c == 1 && IsPortNumber(row[c])) {
            out.Write(Quarn::tcs_to_utf8(row[c].Wide()));
        } else {
            WriteJsonString(row[c], out);
        }
    }
    if (pReason != nullptr) {
        out.Write(std::string(", \"reason\": \"") + ReasonKey(pReason->reason) + "\"");
        if (pReason->nStatus != 0) {
            out.Write(", \"status\": " + std::to_string(pReason->nStatus));
        }
        if (pReason->bInsecure) {
            out.Write(", \"insecure\": true");
        }
    }
    out.Put('}');
}

void WriteJson(const ResultTable& table, const std::string& strStarted, FdWriter& out,
               bool bReasons) {
    const std::vector<ResultRow>& rows = table.Rows();
    out.Write("{\"started\": ");
    WriteJsonString(CellText(Quarn::utf8_to_tcs(strStarted)), out);
    out.Write(", \"results\": [");
    for (size_t i = 0; i < rows.size(); ++i) {
        out.Write(i == 0 ? "\n  " : ",\n  ");
        ResultReason reason = table.GetReason(static_cast<int>(i));
        WriteJsonRow(rows[i], out, bReasons ? &reason : nullptr);
    }
    out.Write(rows.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace Corvane::Cli
