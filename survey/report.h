#pragma once

#include <ctime>
#include <string>

namespace Corvane {

class SurveyWindow;

/// Number of table columns: IP, Port, Mac, USN, Result.
constexpr int kColumnCount = 5;

/// The report's path: "<strDir>/YYYY_MM_DD_hh_mm_ss.html" from a UTC date and time.
std::wstring ReportPath(const std::wstring& strDir, const std::tm& utc);

/// The current UTC date and time.
std::tm UtcNow();

/// The text with '&', '<' and '>' replaced by their HTML character references.
std::wstring EscapeHtml(const std::wstring& strText);

/// The HTML report of the table: head, one <tr> per row with one <td> per column (each cell
/// whole, escaped, narrowed with the default locale), tail; LF line ends. Throws
/// std::runtime_error for a cell that the narrow encoding cannot hold.
std::string BuildReport(SurveyWindow& table);

/// Creates (or replaces) the file and writes the bytes. False when it cannot be created or a
/// write fails (the file then holds what was written).
bool WriteFileBytes(const std::wstring& strPath, const std::string& strBytes);

}  // namespace Corvane
