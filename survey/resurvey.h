#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results.h"
#include "resulttable.h"
#include "vcadevice.h"

namespace Corvane {

/// One row of an earlier survey's JSON report.
struct ReportRow {
    std::wstring strIP;
    std::wstring strPort;  ///< as text, also where the report gave a number
    std::wstring strMac;
    std::wstring strUSN;
    std::wstring strResult;
    ResultReason reason;  ///< from "reason" (a key of ReasonKey) and "status"; None without
};

/// The most bytes of a report that a re-survey reads, as of a list.
constexpr size_t kReportCapacity = kWholeListCapacity;

/// The deepest nesting of objects and arrays that a report may hold (its rows lie three deep).
constexpr size_t kMaxJsonDepth = 64;

/// Reads the rows of corvane-cli's JSON report: an object whose "results" array (or a bare
/// array) holds one object per device with the strings ip, mac, usn, result, port as a string
/// or a number, and optionally reason (a key) and status (a number); other members are
/// skipped. False, with strError set, for text that is no such JSON ("not a survey report in
/// JSON") or that is nested deeper than kMaxJsonDepth.
bool ReadJsonReport(std::string_view strJson, std::vector<ReportRow>& rows, std::string& strError);

/// Reads the report file strPath (UTF-8) with ReadJsonReport. It must be a regular file (a FIFO
/// is not waited for) of at most kReportCapacity bytes. False, with strError set to the reason,
/// when it cannot be read or is no report.
bool ReadJsonReportFile(const std::string& strPath, std::vector<ReportRow>& rows,
                        std::string& strError);

/// The indices of the rows that got no licence answer (a result of kUnanswered), in order.
std::vector<size_t> UnansweredRows(const std::vector<ReportRow>& rows);

/// The devices to ask again for the rows at indices: each the list's device with the row's IP
/// and Port (its flag and texts; the first one not taken yet), or a plain-HTTP device of the
/// row's texts when the list has none.
VCADeviceList ResurveyDevices(const std::vector<ReportRow>& rows,
                              const std::vector<size_t>& indices, const VCADeviceList& list);

/// Takes a re-survey's results (row k of resurvey for rows[indices[k]]) into the earlier rows:
/// result and reason.
void MergeResurvey(std::vector<ReportRow>& rows, const std::vector<size_t>& indices,
                   const ResultTable& resurvey);

/// The rows as a result table, for the front end's writers.
ResultTable ToResultTable(const std::vector<ReportRow>& rows);

}  // namespace Corvane
