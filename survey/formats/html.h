// The survey's results as the HTML report, and its name and export for the front ends.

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

/// Writes the HTML report of the table: head, one <tr> per row with one <td> per column, tail; LF
/// line ends. Each cell is written whole, in Latin-1 as the report has always been (it declares
/// no character set): '&', '<' and '>' and every character beyond U+00FF as character
/// references, so that any text can be written. The cells are read and written one at a time.
void WriteReport(const ResultTable& table, FdWriter& out);

/// Writes the report of the table into the file strPath whole or not at all (see
/// ReplacingFile): an older report or a symlink is replaced, never written through, a FIFO or a
/// device is written in place, and a failed export leaves the name as it was. False when it
/// cannot be written, with strError set to "<path>: <reason>" (the path as UTF-8).
bool ExportReport(const ResultTable& table, const std::wstring& strPath, std::string& strError);

}  // namespace Corvane
