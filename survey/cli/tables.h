#pragma once

#include <string>
#include <vector>

#include "cliwindow.h"

namespace Corvane::Cli {

/// A cell for one terminal line: trailing line ends dropped, other control characters as C-style
/// escapes, at most nMax characters (longer ones end in "...").
std::wstring DisplayText(const std::wstring& strCell, size_t nMax);

/// The rows as an aligned text table with a heading line, UTF-8.
std::string FormatTable(const std::vector<Row>& rows);

/// The rows as CSV (RFC 4180: heading record, CR LF, fields quoted when needed), UTF-8.
std::string FormatCsv(const std::vector<Row>& rows);

/// The rows as a JSON array of objects with the keys ip, port, mac, usn and result, UTF-8.
std::string FormatJson(const std::vector<Row>& rows);

}  // namespace Corvane::Cli
