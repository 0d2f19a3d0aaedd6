// corvane-cli diff: what changed between two --json reports.

#pragma once

#include <string>
#include <vector>

#include "reportdiff.h"

namespace Corvane::Cli {

/// corvane-cli diff's usage text.
extern const char* const kDiffUsage;

/// The changes as the summary on stdout tells them: a line of counts, then one line per change
/// (its kind, the camera's address, port and serial number, and the results or licences before
/// and now, as the terminal shows texts), UTF-8.
std::string DiffText(const std::vector<ReportChange>& changes, const DiffSides& sides);

/// Runs corvane-cli diff with the arguments after "diff"; the exit status: 0 when nothing
/// changed, 1 when something did, 2 for a usage error or a report that cannot be read, 141 when
/// stdout lost its reader.
int RunDiff(const std::vector<std::string>& args);

}  // namespace Corvane::Cli
