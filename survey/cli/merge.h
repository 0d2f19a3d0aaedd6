// corvane-cli merge: reports and journals of several runs written as one report.

#pragma once

#include <string>
#include <vector>

namespace Corvane::Cli {

/// corvane-cli merge's usage text.
extern const char* const kMergeUsage;

/// Runs corvane-cli merge with the arguments after "merge"; the exit status: 0 when the merged
/// report was written, 2 for a usage error, an input that cannot be read or an output that
/// cannot be written, 141 when stdout lost its reader.
int RunMerge(const std::vector<std::string>& args);

}  // namespace Corvane::Cli
