// The survey's results as the HTML report, and its name and export for the front ends.

#include "formats/html.h"

#include <cwchar>

#include "fdio.h"
#include "quarn/convert.h"
#include "resulttable.h"

namespace Corvane {

std::wstring ReportPath(const std::wstring& strDir, const std::tm& utc) {
    wchar_t szName[32];
    swprintf(szName, sizeof szName / sizeof szName[0], L"%04d_%02d_%02d_%02d_%02d_%02d.html",
             utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return strDir + L"/" + szName;
}

std::tm UtcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    return utc;
}

namespace {

/// Writes a cell's text: each character up to U+00FF as its byte (Latin-1), '&', '<' and '>' as
/// their references, every other character as a decimal reference (U+FFFD for a value that is no
/// character), up to the first NUL (where the narrowed text of the first reports ended).
void WriteCell(const CellText& cell, FdWriter& out) {
    for (size_t i = 0; i < cell.Size(); ++i) {
        wchar_t c = cell.At(i);
        switch (c) {
            case L'\0':
                return;
            case L'&':
                out.Write("&amp;");
                break;
            case L'<':
                out.Write("&lt;");
                break;
            case L'>':
                out.Write("&gt;");
                break;
            default:
                if (c <= 0xFF) {
                    out.Put(static_cast<char>(c));
                } else {
                    bool bScalar = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
                    out.Write("&#" + std::to_string(bScalar ? c : 0xFFFD) + ";");
                }
        }
    }
}

}  // namespace

void WriteReport(const ResultTable& table, FdWriter& out) {
    out.Write("<html>\n<body>\n<table border=1 width=50% align=\"center\">\n");
    for (const ResultRow& row : table.Rows()) {
        out.Write("<tr>\n");
        for (const CellText& cell : row) {
            out.Write("<td>");
            WriteCell(cell, out);
            out.Write("</td>\n");
        }
        out.Write("</tr>\n");
    }
    out.Write("</table>\n</body>\n</html>\n");
}

bool ExportReport(const ResultTable& table, const std::wstring& strPath, std::string& strError) {
    std::string strPathBytes = Quarn::tcs_to_utf8(strPath);
    int nError = WriteFileReplacing(strPathBytes, [&](FdWriter& out) { WriteReport(table, out); });
    strError =
        nError == 0 ? std::string() : strPathBytes + ": " + WriteErrorReason(strPathBytes, nError);
    return nError == 0;
}

}  // namespace Corvane
