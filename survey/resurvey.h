#pragma once

#include <vector>

#include "formats/json.h"
#include "resulttable.h"
#include "vcadevice.h"

namespace Corvane {

/// The indices of the rows that got no licence answer, in order: a result of kUnanswered or
/// kNotSurveyed, or one that came in no whole answer (IsWholeAnswer of its reason).
std::vector<size_t> UnansweredRows(const std::vector<ReportRow>& rows);

/// The indices of the rows whose reason is one of reasons, in order.
std::vector<size_t> RowsWithReasons(const std::vector<ReportRow>& rows,
                                    const std::vector<Reason>& reasons);

/// The devices to ask again for the rows at indices: each the list's device with the row's IP
/// and Port (its flag and texts; the first one not taken yet), or when the list has none a device
/// of the row's texts, asked over HTTPS when the report says so (ReportRow::https) and plain HTTP
/// otherwise.
VCADeviceList ResurveyDevices(const std::vector<ReportRow>& rows,
                              const std::vector<size_t>& indices, const VCADeviceList& list);

/// Takes a re-survey's results (row k of resurvey for rows[indices[k]]) into the earlier rows:
/// result, reason and the HTTPS flag it was asked with.
void MergeResurvey(std::vector<ReportRow>& rows, const std::vector<size_t>& indices,
                   const ResultTable& resurvey);

/// The rows as a result table, for the front end's writers.
ResultTable ToResultTable(const std::vector<ReportRow>& rows);

/// The rows of a result table as a report's rows (the inverse of ToResultTable), for picking and
/// asking again the rows of a survey that has just ended.
std::vector<ReportRow> ToReportRows(const ResultTable& table);

}  // namespace Corvane
