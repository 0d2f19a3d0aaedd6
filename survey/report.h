#pragma once

#include <ctime>
#include <string>

namespace Corvane {

class FdWriter;
class ResultTable;

/// The report's path: "<strDir>/YYYY_MM_DD_hh_mm_ss.html" from a UTC date and time.
std::wstring ReportPath(const std::wstring& strDir, const std::tm& utc);

/// The current UTC date and time.
std::tm UtcNow();

/// Writes the HTML report of the table: head, one <tr> per row with one <td> per column (each
/// cell whole, narrowed with the default locale, '&', '<' and '>' as character references), tail;
/// LF line ends. The cells are read and written one at a time. Throws std::runtime_error for a
/// cell that the narrow encoding cannot hold.
void WriteReport(const ResultTable& table, FdWriter& out);

/// Writes the report of the table into the file strPath whole or not at all (see
/// WriteFileReplacing), so that whatever was there (an older report, a symlink) is replaced and
/// never written through, and a failed export leaves it as it was. False when it cannot be
/// written, with strError set to "<path>: <reason>" (the path as UTF-8).
bool ExportReport(const ResultTable& table, const std::wstring& strPath, std::string& strError);

}  // namespace Corvane
