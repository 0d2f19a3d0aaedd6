#include "report.h"

#include <cstring>
#include <cwchar>
#include <locale>
#include <stdexcept>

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

void WriteReport(const ResultTable& table, FdWriter& out) {
    out.Write("<html>\n<body>\n<table border=1 width=50% align=\"center\">\n");
    for (const ResultRow& row : table.Rows()) {
        out.Write("<tr>\n");
        for (const CellText& cell : row) {
            out.Write("<td>");
            // In the narrow encodings met here (Latin-1 in the classic locale, UTF-8) the bytes
            // of '&', '<' and '>' stand for those characters alone: escaping goes byte by byte.
            for (char c : Quarn::tcs_to_mbs(cell.Wide(), std::locale())) {
                switch (c) {
                    case '&':
                        out.Write("&amp;");
                        break;
                    case '<':
                        out.Write("&lt;");
                        break;
                    case '>':
                        out.Write("&gt;");
                        break;
                    default:
                        out.Put(c);
                }
            }
            out.Write("</td>\n");
        }
        out.Write("</tr>\n");
    }
    out.Write("</table>\n</body>\n</html>\n");
}

bool ExportReport(const ResultTable& table, const std::wstring& strPath, std::string& strError) {
    std::string strPathBytes = Quarn::tcs_to_utf8(strPath);
    try {
        int nError =
            WriteFileReplacing(strPathBytes, [&](FdWriter& out) { WriteReport(table, out); });
        strError = nError == 0 ? std::string() : strPathBytes + ": " + strerror(nError);
        return nError == 0;
    } catch (const std::runtime_error&) {
        strError = strPathBytes + ": a cell holds a character that the report cannot hold";
        return false;
    }
}

}  // namespace Corvane
