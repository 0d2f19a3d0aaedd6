// Reports and journals of several runs (shards, sites, resumed runs) merged into one report.

#pragma once

#include <string>
#include <vector>

#include "formats/json.h"

namespace Corvane {

class FdWriter;

/// One input of a merge: a JSON report or a journal, read.
struct MergeInput {
    std::string strName;     ///< its path, as given
    std::string strStarted;  ///< its run's UTC start (empty when it has none)
    std::string strHost;     ///< its run's machine (empty when it has none: older reports)
    std::vector<ReportRow> rows;
    size_t nTornBytes = 0;  ///< a journal's torn last line, left out
};

/// Reads a merge input: a journal (its first line a journal header; a torn last line left out)
/// or a JSON report. False, with the reason in strError.
bool ReadMergeInput(const std::string& strPath, MergeInput& input, std::string& strError);

/// Two inputs that give one camera different results at the same time.
struct MergeConflict {
    std::wstring strIP;
    std::wstring strPort;
    size_t nKept = 0;     ///< the input whose row was kept
    size_t nDropped = 0;  ///< the input whose row was dropped
    std::wstring strKept;
    std::wstring strDropped;
};

/// The merged rows and the conflicts met.
struct MergedRows {
    std::vector<ReportRow> rows;
    std::vector<MergeConflict> conflicts;
};

/// Merges the inputs' rows: one row per camera (its IP and Port texts), in the order in which
/// the inputs (in order) first give it. A final row (IsFinalRow) beats one that is not; of two
/// final rows the later arrival (RowTiming::nArrivedMs; a row without one is the oldest) wins;
/// of two rows that arrived at the same time with another result or reason, the one whose
/// result text, then reason key, sorts first (a conflict, recorded); else the first met.
MergedRows MergeRows(const std::vector<MergeInput>& inputs);

/// Writes the merged report: {"started": the earliest input's start, "merged": [one object per
/// input: file, started, host, rows], "results": [...]} (readable as any report).
void WriteMergedReport(const std::vector<MergeInput>& inputs, const MergedRows& merged,
                       FdWriter& out);

}  // namespace Corvane
