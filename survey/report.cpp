#include "report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cwchar>
#include <locale>

#include "fdio.h"
#include "quarn/convert.h"
#include "surveywindow.h"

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

std::wstring EscapeHtml(const std::wstring& strText) {
    std::wstring strOut;
    strOut.reserve(strText.size());
    for (wchar_t c : strText) {
        switch (c) {
            case L'&':
                strOut += L"&amp;";
                break;
            case L'<':
                strOut += L"&lt;";
                break;
            case L'>':
                strOut += L"&gt;";
                break;
            default:
                strOut += c;
        }
    }
    return strOut;
}

std::string BuildReport(SurveyWindow& table) {
    std::string strOut = "<html>\n<body>\n<table border=1 width=50% align=\"center\">\n";
    int nRows = table.GetItemCount();
    for (int nRow = 0; nRow < nRows; ++nRow) {
        strOut += "<tr>\n";
        for (int nColumn = 0; nColumn < kColumnCount; ++nColumn) {
            strOut += "<td>";
            strOut +=
                Quarn::tcs_to_mbs(EscapeHtml(table.GetItemText(nRow, nColumn)), std::locale());
            strOut += "</td>\n";
        }
        strOut += "</tr>\n";
    }
    strOut += "</table>\n</body>\n</html>\n";
    return strOut;
}

bool WriteFileBytes(const std::wstring& strPath, const std::string& strBytes) {
    int fd =
        open(Quarn::tcs_to_utf8(strPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    size_t nWritten = WriteFully(fd, strBytes.data(), strBytes.size());
    bool bClosed = close(fd) == 0;
    return bClosed && nWritten == strBytes.size();
}

}  // namespace Corvane
