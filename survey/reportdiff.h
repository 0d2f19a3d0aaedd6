// What changed between two survey reports: licences gained, lost and changed, cameras new,
// gone, now failing and now answering.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/json.h"

namespace Corvane {

class FdWriter;

/// What became of one camera from the old report to the new one, in the order a summary lists
/// them.
enum class CameraChange {
    Gained,     ///< answered both times, with a licence only now
    Lost,       ///< answered both times, with a licence only before
    Changed,    ///< answered both times with a licence, the texts differ
    New,        ///< only in the new report
    Gone,       ///< only in the old report
    Failing,    ///< answered before (a licence or "No license"), not now
    Answering,  ///< answers now, did not before
};

/// Every change, in CameraChange's order.
inline constexpr CameraChange kCameraChanges[] = {
    CameraChange::Gained, CameraChange::Lost,    CameraChange::Changed,  CameraChange::New,
    CameraChange::Gone,   CameraChange::Failing, CameraChange::Answering};

/// The change's key for JSON: gained, lost, changed, new, gone, failing, answering.
const char* CameraChangeKey(CameraChange change);

/// One camera that changed, with its rows of both reports (none for a report without it).
struct ReportChange {
    CameraChange change = CameraChange::Changed;
    std::optional<ReportRow> oldRow;
    std::optional<ReportRow> newRow;

    /// The row that names the camera: the new one, else the old one.
    const ReportRow& Row() const { return newRow ? *newRow : *oldRow; }
};

/// The licence text of a row: its result without trailing CR and LF when it is a licence
/// (IsLicenceText), else none.
std::optional<std::wstring> RowLicence(const ReportRow& row);

/// True when the row holds the camera's answer: a licence or "No license".
bool RowAnswered(const ReportRow& row);

/// The changes from oldRows to newRows, by kind (CameraChange's order) and within a kind in the
/// new report's order (gone ones in the old's). A camera is its IP and port, as written; rows
/// that both give a serial number (USN) are the same camera only when the numbers agree (a
/// camera replaced at the same address is one gone and one new). Where an address appears more
/// than once, rows with the same serial number pair first, then the rest in order.
std::vector<ReportChange> DiffReports(const std::vector<ReportRow>& oldRows,
                                      const std::vector<ReportRow>& newRows);

/// The two reports compared: their starts (empty where a report gives none) and row counts.
struct DiffSides {
    std::string strOldStarted;
    std::string strNewStarted;
    size_t nOldRows = 0;
    size_t nNewRows = 0;
};

/// Writes the changes as a JSON object, UTF-8, with an LF: "old" and "new" (each with started
/// and cameras, the number of rows), "counts" (the number of each change, by key) and
/// "changes", an array of objects with change (the key), ip, port and usn (the camera as
/// ReportChange::Row names it), and old and new: the rows as WriteJsonRow writes them, or null.
void WriteDiffJson(const std::vector<ReportChange>& changes, const DiffSides& sides, FdWriter& out);

}  // namespace Corvane
