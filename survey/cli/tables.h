#pragma once

#include <string>
#include <string_view>

#include "resulttable.h"

namespace Corvane {
class FdWriter;
}

namespace Corvane::Cli {

/// The text without its trailing CR and LF characters.
std::wstring_view TrimLineEnds(std::wstring_view strText);

/// The text for one terminal line: control characters as C-style escapes, at most nMax
/// characters (longer ones end in "..."). Reads only as much of the text as it can show.
std::wstring EscapeLine(std::wstring_view strText, size_t nMax);

/// A cell for one terminal line: EscapeLine of the cell without its trailing line ends.
std::wstring DisplayText(const CellText& cell, size_t nMax);

/// The table as an aligned text table with a heading line, UTF-8.
std::string FormatTable(const ResultTable& table);

/// Writes the table as CSV (RFC 4180: heading record, CR LF, fields quoted when needed), UTF-8.
/// With bReasons, three more columns: Reason (ReasonKey), Status (the answer's, empty for none)
/// and Insecure ("yes" for an exchange whose certificate was not checked, else empty).
void WriteCsv(const ResultTable& table, FdWriter& out, bool bReasons = false);

/// Writes one row as a JSON object with the keys ip, port (a number when the text is one), mac,
/// usn and result, UTF-8, on one line without its LF. With a reason, also reason (ReasonKey),
/// status (when the answer had one) and insecure (true, when the certificate was not checked).
void WriteJsonRow(const ResultRow& row, FdWriter& out, const ResultReason* pReason = nullptr);

/// Writes the table as a JSON object: "started" (the survey's UTC start, as given) and
/// "results", an array of the rows' objects (see WriteJsonRow, with their reasons when
/// bReasons), UTF-8.
void WriteJson(const ResultTable& table, const std::string& strStarted, FdWriter& out,
               bool bReasons = false);

}  // namespace Corvane::Cli
