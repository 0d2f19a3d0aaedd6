#pragma once

#include <ctime>
#include <string>

namespace Corvane {

class FdWriter;
class SurveyWindow;

/// Number of table columns: IP, Port, Mac, USN, Result.
constexpr int kColumnCount = 5;

/// The report's path: "<strDir>/YYYY_MM_DD_hh_mm_ss.html" from a UTC date and time.
std::wstring ReportPath(const std::wstring& strDir, const std::tm& utc);

/// The current UTC date and time.
std::tm UtcNow();

/// Writes the HTML report of the table: head, one <tr> per row with one <td> per column (each
/// cell whole, narrowed with the default locale, '&', '<' and '>' as character references), tail;
/// LF line ends. The cells are read and written one at a time. Throws std::runtime_error for a
/// cell that the narrow encoding cannot hold.
void WriteReport(SurveyWindow& table, FdWriter& out);

}  // namespace Corvane
