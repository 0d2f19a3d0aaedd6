// What changed between two survey reports, camera by camera, and the changes as JSON.

#include "reportdiff.h"

#include <algorithm>
#include <map>
#include <utility>

#include "fdio.h"
#include "quarn/convert.h"

namespace Corvane {
namespace {

/// The change of a camera in both reports, none when it stayed as it was.
std::optional<CameraChange> PairChange(const ReportRow& oldRow, const ReportRow& newRow) {
    bool bOldAnswered = RowAnswered(oldRow);
    bool bNewAnswered = RowAnswered(newRow);
    if (bOldAnswered != bNewAnswered) {
        return bOldAnswered ? CameraChange::Failing : CameraChange::Answering;
    }
    if (!bOldAnswered) {
        return std::nullopt;
    }
    std::optional<std::wstring> oldLicence = RowLicence(oldRow);
    std::optional<std::wstring> newLicence = RowLicence(newRow);
    if (oldLicence.has_value() != newLicence.has_value()) {
        return oldLicence ? CameraChange::Lost : CameraChange::Gained;
    }
    if (oldLicence && *oldLicence != *newLicence) {
        return CameraChange::Changed;
    }
    return std::nullopt;
}

/// Pairs the new rows with old rows of the same address: first those whose serial numbers
/// agree, then those where one has none. pairs[n] is the old row of new row n, if any.
std::vector<std::optional<size_t>> PairRows(const std::vector<ReportRow>& oldRows,
                                            const std::vector<ReportRow>& newRows) {
    std::map<std::pair<std::wstring, std::wstring>, std::vector<size_t>> byAddress;
    for (size_t i = 0; i < oldRows.size(); ++i) {
        byAddress[{oldRows[i].strIP, oldRows[i].strPort}].push_back(i);
    }
    std::vector<bool> taken(oldRows.size());
    std::vector<std::optional<size_t>> pairs(newRows.size());
    for (bool bSameSerial : {true, false}) {
        for (size_t n = 0; n < newRows.size(); ++n) {
            auto it = byAddress.find({newRows[n].strIP, newRows[n].strPort});
            if (pairs[n] || it == byAddress.end()) {
                continue;
            }
            const std::wstring& strSerial = newRows[n].strUSN;
            for (size_t i : it->second) {
                const std::wstring& strOld = oldRows[i].strUSN;
                bool bMatch = bSameSerial ? !strSerial.empty() && strOld == strSerial
                                          : strSerial.empty() || strOld.empty();
                if (!taken[i] && bMatch) {
                    taken[i] = true;
                    pairs[n] = i;
                    break;
                }
            }
        }
    }
    return pairs;
}

/// Writes a row as WriteJsonRow does, with its reason (when the report gave one), flag and time.
void WriteRow(const std::optional<ReportRow>& row, FdWriter& out) {
    if (!row) {
        out.Write("null");
        return;
    }
    ResultRow cells = {CellText(row->strIP), CellText(row->strPort), CellText(row->strMac),
                       CellText(row->strUSN), CellText(row->strResult)};
    bool bReason = row->reason.reason != Reason::None;
    WriteJsonRow(cells, out, {bReason ? &row->reason : nullptr, row->https, row->timing});
}

void WriteSide(const char* pszName, const std::string& strStarted, size_t nRows, FdWriter& out) {
    out.Write(std::string("\"") + pszName + "\": {\"started\": ");
    WriteJsonString(CellText(Quarn::utf8_to_tcs(strStarted)), out);
    out.Write(", \"cameras\": " + std::to_string(nRows) + "}");
}

}  // namespace

const char* CameraChangeKey(CameraChange change) {
    switch (change) {
        case CameraChange::Gained:
            return "gained";
        case CameraChange::Lost:
            return "lost";
        case CameraChange::Changed:
            return "changed";
        case CameraChange::New:
            return "new";
        case CameraChange::Gone:
            return "gone";
        case CameraChange::Failing:
            return "failing";
        case CameraChange::Answering:
            break;
    }
    return "answering";
}

std::optional<std::wstring> RowLicence(const ReportRow& row) {
    if (!IsLicenceText(CellText(row.strResult))) {
        return std::nullopt;
    }
    size_t nEnd = row.strResult.find_last_not_of(L"\r\n");
    return row.strResult.substr(0, nEnd == std::wstring::npos ? 0 : nEnd + 1);
}

bool RowAnswered(const ReportRow& row) {
    return row.strResult == kNoLicense || RowLicence(row).has_value();
}

std::vector<ReportChange> DiffReports(const std::vector<ReportRow>& oldRows,
                                      const std::vector<ReportRow>& newRows) {
    std::vector<std::optional<size_t>> pairs = PairRows(oldRows, newRows);
    std::vector<ReportChange> changes;
    std::vector<bool> paired(oldRows.size());
    for (size_t n = 0; n < newRows.size(); ++n) {
        if (!pairs[n]) {
            changes.push_back({CameraChange::New, std::nullopt, newRows[n]});
            continue;
        }
        paired[*pairs[n]] = true;
        if (std::optional<CameraChange> change = PairChange(oldRows[*pairs[n]], newRows[n])) {
            changes.push_back({*change, oldRows[*pairs[n]], newRows[n]});
        }
    }
    for (size_t i = 0; i < oldRows.size(); ++i) {
        if (!paired[i]) {
            changes.push_back({CameraChange::Gone, oldRows[i], std::nullopt});
        }
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ReportChange& a, const ReportChange& b) {
                         return static_cast<int>(a.change) < static_cast<int>(b.change);
                     });
    return changes;
}

void WriteDiffJson(const std::vector<ReportChange>& changes, const DiffSides& sides,
                   FdWriter& out) {
    out.Put('{');
    WriteSide("old", sides.strOldStarted, sides.nOldRows, out);
    out.Write(", ");
    WriteSide("new", sides.strNewStarted, sides.nNewRows, out);
    out.Write(", \"counts\": {");
    for (CameraChange change : kCameraChanges) {
        size_t nCount = static_cast<size_t>(
            std::count_if(changes.begin(), changes.end(),
                          [&](const ReportChange& c) { return c.change == change; }));
        out.Write(std::string(change == kCameraChanges[0] ? "\"" : ", \"") +
                  CameraChangeKey(change) + "\": " + std::to_string(nCount));
    }
    out.Write("}, \"changes\": [");
    for (size_t i = 0; i < changes.size(); ++i) {
        const ReportChange& c = changes[i];
        const ReportRow& row = c.Row();
        out.Write(std::string(i == 0 ? "\n  " : ",\n  ") + "{\"change\": \"" +
                  CameraChangeKey(c.change) + "\", \"ip\": ");
        WriteJsonString(CellText(row.strIP), out);
        out.Write(", \"port\": ");
        WriteJsonString(CellText(row.strPort), out);
        out.Write(", \"usn\": ");
        WriteJsonString(CellText(row.strUSN.empty() && c.oldRow ? c.oldRow->strUSN : row.strUSN),
                        out);
        out.Write(", \"old\": ");
        WriteRow(c.oldRow, out);
        out.Write(", \"new\": ");
        WriteRow(c.newRow, out);
        out.Put('}');
    }
    out.Write(changes.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace Corvane
