#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "resulttable.h"

namespace Corvane::Cli {

/// The text for one terminal line: control characters as C-style escapes, at most nMax
/// characters (longer ones end in "..."). Reads only as much of the text as it can show.
std::wstring EscapeLine(std::wstring_view strText, size_t nMax);

/// A cell for one terminal line: EscapeLine of the cell without its trailing line ends.
std::wstring DisplayText(const CellText& cell, size_t nMax);

/// corvane-cli's result for a camera whose login was not sent (reasons basic-withheld and
/// basic-colon-id), where the survey's text, for the dialog and the HTML report, is "Invalid
/// ID/PW": the password was never tried.
inline constexpr const wchar_t* kLoginWithheld = L"Login withheld";

/// The result as corvane-cli's terminal texts show it: kLoginWithheld for a login that was not
/// sent, the result itself otherwise.
const CellText& ShownResult(const CellText& result, const ResultReason& reason);

/// The text in double quotes, each '"' in it doubled, when it holds the separator ',' or a '"';
/// else the text itself.
std::wstring QuoteField(std::wstring strText);

/// The row's line for -v: IP, Port and result (ShownResult), each as DisplayText and QuoteField
/// give it, separated by ','.
std::wstring ResultLine(const ResultTable& table, int nRow);

/// The table as an aligned text table with a heading line, UTF-8: the cells as DisplayText gives
/// them, the result as ShownResult, and each row's reason key. The text goes to fnWrite in pieces
/// of whole lines, about kTablePiece bytes each, so that a large table is never held whole.
void FormatTable(const ResultTable& table, const std::function<void(std::string_view)>& fnWrite);

/// The size of the pieces of FormatTable.
inline constexpr size_t kTablePiece = 64 * 1024;

}  // namespace Corvane::Cli
