// Re-surveys: the unanswered rows of an earlier report (read by formats/json.h), the devices to
// ask again and the merge of their results.

#include "resurvey.h"

#include <algorithm>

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
               std::any_of(std::begin(kUnanswered), std::end(kUnanswered),
                           [&](const wchar_t* pszText) { return row.strResult == pszText; });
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
    std::vector<bool> taken(list.size(), false);
    VCADeviceList devices;
    for (size_t nIndex : indices) {
        const ReportRow& row = rows.at(nIndex);
        VCADevice device{
            row.strIP, row.strPort, row.strMac, row.strUSN, row.https.value_or(false) ? 1u : 0u,
            L"",       L""};
        size_t k = 0;
        for (auto it = list.begin(); it != list.end(); ++it, ++k) {
            if (!taken[k] && it->strIP == row.strIP && it->strPort == row.strPort) {
                taken[k] = true;
                device = *it;
                break;
            }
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

}  // namespace Corvane
