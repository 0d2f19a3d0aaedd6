// corvane-cli's summary: the counts of the result kinds and reasons that end a survey on stderr.

#pragma once

#include <string>

#include "resulttable.h"

namespace Corvane::Cli {

/// True when the result is the camera's licence or "No license".
bool IsLicenceAnswer(const CellText& result);

/// The summary's two lines: the number of cameras, the time taken (dSeconds) and how many rows
/// have each kind of result; then how many have each reason.
std::string Summary(const ResultTable& table, double dSeconds);

}  // namespace Corvane::Cli
