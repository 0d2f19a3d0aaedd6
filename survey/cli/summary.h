// corvane-cli's summary: the counts of the result kinds and reasons that end a survey on stderr.

#pragma once

#include <string>

#include "resulttable.h"

namespace Corvane::Cli {

/// True when the result is the camera's licence or "No license".
bool IsLicenceAnswer(const CellText& result);

/// The summary of the survey's table (for a re-survey the rows asked again): the number of
/// cameras, the time taken (dSeconds) and how many rows have each kind of result as the terminal
/// shows it (ShownResult); then how many have each reason; one line for the cameras whose Basic
/// login was withheld, when there are; and for a re-survey (pMerged not null) the merged table's
/// kinds of result.
std::string Summary(const ResultTable& table, double dSeconds,
                    const ResultTable* pMerged = nullptr);

}  // namespace Corvane::Cli
