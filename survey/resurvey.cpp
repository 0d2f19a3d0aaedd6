// Re-surveys: the unanswered rows of an earlier report (read by formats/json.h), the devices to
// ask again and the merge of their results.

#include "resurvey.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

namespace Corvane {

namespace {

/// The indices of the rows for which bPicked holds, in order.
template <typename Pick>
std::vector<size_t> RowsWhere(const std::vector<ReportRow>& rows, Pick bPicked) {
    std::vector<size_t> indices;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (bPicked(rows[i])) {
            indices.push_back(i);
        }
    }
    return indices;
}

}  // namespace

std::vector<size_t> UnansweredRows(const std::vector<ReportRow>& rows) {
    return RowsWhere(rows, [](const ReportRow& row) {
        return row.strResult == kNotSurveyed || !IsWholeAnswer(row.reason.reason) ||
               IsUnansweredText(row.strResult);
    });
}

std::vector<size_t> RowsWithReasons(const std::vector<ReportRow>& rows,
                                    const std::vector<Reason>& reasons) {
    return RowsWhere(rows, [&](const ReportRow& row) {
        return std::find(reasons.begin(), reasons.end(), row.reason.reason) != reasons.end();
    });
}

VCADeviceList ResurveyDevices(const std::vector<ReportRow>& rows,
                              const std::vector<size_t>& indices, const VCADeviceList& list) {
    // The list's devices by IP and port, in list order; each is given to one row at most.
    std::map<std::pair<std::wstring, std::wstring>, std::deque<const VCADevice*>> untaken;
    for (const VCADevice& device : list) {
        untaken[{device.strIP, device.strPort}].push_back(&device);
    }
    VCADeviceList devices;
    for (size_t nIndex : indices) {
        const ReportRow& row = rows.at(nIndex);
        VCADevice device{CellText(row.strIP),
                         CellText(row.strPort),
                         CellText(row.strMac),
                         CellText(row.strUSN),
                         row.https.value_or(false) ? 1u : 0u,
                         CellText(),
                         CellText()};
        auto it = untaken.find({row.strIP, row.strPort});
        if (it != untaken.end() && !it->second.empty()) {
            device = *it->second.front();
            it->second.pop_front();
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

void MergeResurvey(std::vector<ReportRow>& rows, const std::vector<size_t>& indices,
                   const ResultTable& resurvey) {
    for (size_t k = 0; k < indices.size() && k < resurvey.Rows().size(); ++k) {
        ReportRow& row = rows.at(indices[k]);
        row.strResult = resurvey.Rows()[k][kResultColumn].Wide();
        row.reason = resurvey.GetReason(static_cast<int>(k));
        row.https = resurvey.IsHttps(static_cast<int>(k));
        row.timing = resurvey.GetTiming(static_cast<int>(k));
    }
}

ResultTable ToResultTable(const std::vector<ReportRow>& rows) {
    ResultTable table;
    for (const ReportRow& row : rows) {
        table.AddRow({CellText(row.strIP), CellText(row.strPort), CellText(row.strMac),
                      CellText(row.strUSN), CellText(row.strResult)},
                     row.reason, row.https.value_or(false), row.timing);
    }
    return table;
}

std::vector<ReportRow> ToReportRows(const ResultTable& table) {
    std::vector<ReportRow> rows;
    rows.reserve(static_cast<size_t>(table.RowCount()));
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        const ResultRow& row = table.Rows()[static_cast<size_t>(nRow)];
        rows.push_back({row[0].Wide(), row[1].Wide(), row[2].Wide(), row[3].Wide(),
                        row[kResultColumn].Wide(), table.GetReason(nRow), table.IsHttps(nRow),
                        table.GetTiming(nRow)});
    }
    return rows;
}

}  // namespace Corvane
