#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "celltext.h"
#include "results.h"

namespace Corvane {

struct VCADevice;

/// Number of table columns: IP, Port, Mac, USN, Result.
constexpr int kColumnCount = 5;
/// The column of the result text.
constexpr int kResultColumn = 4;

/// One table row: IP, Port, Mac, USN, Result.
using ResultRow = std::array<CellText, kColumnCount>;

/// When a row's answer arrived, how long its exchange took and how many it took.
struct RowTiming {
    int64_t nArrivedMs = 0;   ///< UTC, milliseconds since the epoch; 0: the row had no exchange
    int64_t nDurationMs = 0;  ///< the exchange's duration
    /// The exchanges that the row took, retries included (its last one's arrival and duration
    /// above); 0: not counted.
    int nAttempts = 0;

    bool operator==(const RowTiming&) const = default;
};

/// The UTC time nEpochMs as "YYYY-MM-DDThh:mm:ss.mmmZ".
std::string UtcText(int64_t nEpochMs);

/// Reads a time in UtcText's form into nEpochMs; false for another text.
bool ParseUtcText(std::string_view strText, int64_t& nEpochMs);

/// A duration in seconds to the millisecond, as "1.234".
std::string DurationText(int64_t nMs);

/// The outcome of a survey: one row per device of the list, in list order, each text held once.
/// The survey logic fills it on the dialog thread; the window shows it and the reports and the
/// front ends read it from there.
class ResultTable {
public:
    /// Makes room for nRows rows in all, so that filling the table with them moves nothing.
    void Reserve(size_t nRows);
    /// Appends a row with the device's IP, Port, Mac and USN and an empty Result; returns its
    /// index.
    int AddRow(const VCADevice& device);
    /// Appends a row with all its cells, its reason and whether its device is asked over HTTPS;
    /// returns its index.
    int AddRow(ResultRow row, const ResultReason& reason, bool bHttps = false,
               const RowTiming& timing = {});
    /// Sets the Result cell of a row; an index outside the table changes nothing.
    void SetResult(int nRow, std::wstring_view strText);
    /// Sets why a row has its result; an index outside the table changes nothing.
    void SetReason(int nRow, const ResultReason& reason);
    /// Why the row has its result (Reason::None until it has one, and outside the table).
    ResultReason GetReason(int nRow) const;
    /// Sets when a row's answer arrived and how long its exchange took; an index outside the
    /// table changes nothing.
    void SetTiming(int nRow, const RowTiming& timing);
    /// When the row's answer arrived (none until then, and outside the table).
    RowTiming GetTiming(int nRow) const;

    /// True when the row's device is asked over HTTPS (false outside the table).
    bool IsHttps(int nRow) const {
        return nRow >= 0 && nRow < RowCount() && m_https[static_cast<size_t>(nRow)];
    }

    /// Number of rows.
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    /// The rows, in list order.
    const std::vector<ResultRow>& Rows() const { return m_rows; }
    /// True when no row's result is one of kUnanswered (so also for an empty table).
    bool AllAnswered() const;

private:
    std::vector<ResultRow> m_rows;
    std::vector<ResultReason> m_reasons;  // one per row
    std::vector<bool> m_https;            // one per row
    std::vector<RowTiming> m_timings;     // one per row
};

/// True when the result is a camera's licence text: none of the program's own result texts.
bool IsLicenceText(const CellText& result);

}  // namespace Corvane
