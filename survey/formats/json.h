// The survey's results as JSON: the report of a whole survey, the one-line object of a row
// (JSON lines), and the report read back for a re-survey.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inventory.h"
#include "results.h"
#include "resulttable.h"
#include "vcadevice.h"

namespace Corvane {

class FdWriter;

/// Writes the text as a JSON string, in quotes, UTF-8: '"' and '\\' escaped, LF, CR and TAB as
/// \n, \r and \t, the other control characters as \u escapes.
void WriteJsonString(const CellText& cell, FdWriter& out);

/// What a row's JSON object tells besides its cells.
struct JsonRowFacts {
    const ResultReason* pReason = nullptr;  ///< the row's reason; none when null
    std::optional<bool> https;              ///< whether the device is asked over HTTPS
    RowTiming timing;                       ///< when its answer arrived; none when not set
    /// The inventory's other columns and the row's index among their values; none when null.
    const InventoryColumns* pExtra = nullptr;
    size_t nRow = 0;
};

/// Writes one row as a JSON object with the keys ip, port (a number when the text is one), mac,
/// usn and result (exact), and for a licence text (IsLicenceText) licence, the text without its
/// trailing CR and LF characters; UTF-8, on one line without its LF (a line of JSON lines). With
/// a reason, also reason (ReasonKey), status (the answer's, 0 when none came) and insecure (true,
/// when the certificate was not checked); with the flag, https; for an answer that arrived,
/// arrived (UtcText) and duration (the exchange's seconds, to the millisecond); for a counted
/// row, attempts (RowTiming::nAttempts, retries included); with the
/// inventory's other columns, extra: an object of the row's value of each (empty beyond them).
void WriteJsonRow(const ResultRow& row, FdWriter& out, const JsonRowFacts& facts = {});

/// Writes the table as a JSON object: "started" (the survey's UTC start, as given), "resurveyed"
/// (when not empty: the UTC start of the re-survey that merged new results in), "host" (when not
/// empty: the machine that ran it) and "results", an array of the rows' objects (see
/// WriteJsonRow, with their reasons, flags and pExtra's columns), UTF-8.
void WriteJson(const ResultTable& table, const std::string& strStarted, FdWriter& out,
               const std::string& strResurveyed = "", const InventoryColumns* pExtra = nullptr,
               const std::string& strHost = "");

/// Writes the last member of a report's object and its end: "results", the array of the table's
/// rows (as WriteJson), then "}" and LF.
void WriteJsonResults(const ResultTable& table, FdWriter& out,
                      const InventoryColumns* pExtra = nullptr);

/// One row of an earlier survey's JSON report.
struct ReportRow {
    std::wstring strIP;
    std::wstring strPort;  ///< as text, also where the report gave a number
    std::wstring strMac;
    std::wstring strUSN;
    std::wstring strResult;
    ResultReason reason;        ///< from "reason" (a key of ReasonKey) and "status"; None without
    std::optional<bool> https;  ///< from "https"; none without
    RowTiming timing;           ///< from "arrived" and "duration"; none without
};

/// The most bytes of a report that a re-survey reads, as of a list.
constexpr size_t kReportCapacity = kWholeListCapacity;

/// The deepest nesting of objects and arrays that a report may hold (its rows lie three deep).
constexpr size_t kMaxJsonDepth = 64;

/// Reads the rows of a JSON report as WriteJson writes it: an object whose "results" array (or a
/// bare array) holds one object per device with the strings ip, mac, usn, result, port as a
/// string or a number, and optionally reason (a key), status (a number), https (true or
/// false), arrived (UtcText's form) and duration (seconds); other members are
/// skipped. False, with strError set, for text that is no such JSON
/// ("not a survey report in JSON") or that is nested deeper than kMaxJsonDepth. The report's
/// "started" goes to pStarted and its "host" to pHost when they are not null (empty without:
/// older reports have no host).
bool ReadJsonReport(std::string_view strJson, std::vector<ReportRow>& rows, std::string& strError,
                    std::string* pStarted = nullptr, std::string* pHost = nullptr);

/// Reads a JSON object's string and number members (their texts, in order; other members are
/// skipped); false for text that is no JSON object.
bool ReadFlatJsonObject(std::string_view strJson,
                        std::vector<std::pair<std::string, std::string>>& members);

/// Reads the report file strPath (UTF-8) with ReadJsonReport. It must be a regular file (a FIFO
/// is not waited for) of at most kReportCapacity bytes. False, with strError set to the reason,
/// when it cannot be read or is no report.
bool ReadJsonReportFile(const std::string& strPath, std::vector<ReportRow>& rows,
                        std::string& strError, std::string* pStarted = nullptr,
                        std::string* pHost = nullptr);

}  // namespace Corvane
