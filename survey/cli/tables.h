#pragma once

#include <string>
#include <string_view>

#include "resulttable.h"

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

}  // namespace Corvane::Cli
