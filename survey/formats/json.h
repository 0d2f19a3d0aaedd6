// The survey's results as JSON: the report of a whole survey, the one-line object of a row
// (JSON lines), and the report read back for a re-survey.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results.h"
#include "resulttable.h"
#include "vcadevice.h"

namespace Corvane {

class FdWriter;

/// Writes one row as a JSON object with the keys ip, port (a number when the text is one), mac,
/// usn and result, UTF-8, on one line without its LF (a line of JSON lines). With a reason, also
/// reason (ReasonKey), status (when the answer had one) and insecure (true, when the certificate
/// was not checked).
void WriteJsonRow(const ResultRow& row, FdWriter& out, const ResultReason* pReason = nullptr);

/// Writes the table as a JSON object: "started" (the survey's UTC start, as given) and
/// "results", an array of the rows' objects (see WriteJsonRow, with their reasons when
/// bReasons), UTF-8.
void WriteJson(const ResultTable& table, const std::string& strStarted, FdWriter& out,
               bool bReasons = false);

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

/// Reads the rows of a JSON report as WriteJson writes it: an object whose "results" array (or a
/// bare array) holds one object per device with the strings ip, mac, usn, result, port as a
/// string or a number, and optionally reason (a key) and status (a number); other members are
/// skipped. False, with strError set, for text that is no such JSON
/// ("not a survey report in JSON") or that is nested deeper than kMaxJsonDepth.
bool ReadJsonReport(std::string_view strJson, std::vector<ReportRow>& rows, std::string& strError);

/// Reads the report file strPath (UTF-8) with ReadJsonReport. It must be a regular file (a FIFO
/// is not waited for) of at most kReportCapacity bytes. False, with strError set to the reason,
/// when it cannot be read or is no report.
bool ReadJsonReportFile(const std::string& strPath, std::vector<ReportRow>& rows,
                        std::string& strError);

}  // namespace Corvane
