// Merging of reports and journals: each camera's newest final result, the conflicts named.

#include "reportmerge.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "fdio.h"
#include "journal.h"
#include "quarn/convert.h"
#include "resurvey.h"

namespace Corvane {
namespace {

/// How a candidate row ranks against the kept one: above (replaces it), equal (a duplicate),
/// or below.
enum class Rank { Above, Same, Below, Conflict };

/// What orders two final rows of one camera that arrived at the same time.
std::tuple<std::wstring, std::string, long> ResultKey(const ReportRow& row) {
    return {row.strResult, ReasonKey(row.reason.reason), row.reason.nStatus};
}

/// The order of two rows of one camera (see MergeRows).
Rank Compare(const ReportRow& row, const ReportRow& kept) {
    bool bFinal = IsFinalRow(row);
    if (bFinal != IsFinalRow(kept)) {
        return bFinal ? Rank::Above : Rank::Below;
    }
    if (!bFinal) {
        return Rank::Below;
    }
    if (row.timing.nArrivedMs != kept.timing.nArrivedMs) {
        return row.timing.nArrivedMs > kept.timing.nArrivedMs ? Rank::Above : Rank::Below;
    }
    return ResultKey(row) == ResultKey(kept) ? Rank::Same : Rank::Conflict;
}

}  // namespace

bool ReadMergeInput(const std::string& strPath, MergeInput& input, std::string& strError) {
    input = MergeInput();
    input.strName = strPath;
    std::string strText;
    if (int nError = ReadRegularFile(strPath, kReportCapacity, strText); nError != 0) {
        strError = ReadErrorReason(nError, kReportCapacity);
        return false;
    }
    if (strText.rfind("{\"journal\":", 0) == 0) {
        JournalContents journal;
        if (!ParseJournal(strText, journal, strError)) {
            return false;
        }
        input.strStarted = journal.header.strStarted;
        input.strHost = journal.header.strHost;
        input.rows = std::move(journal.rows);
        input.nTornBytes = journal.nTornBytes;
        return true;
    }
    return ReadJsonReport(strText, input.rows, strError, &input.strStarted, &input.strHost);
}

MergedRows MergeRows(const std::vector<MergeInput>& inputs) {
    MergedRows merged;
    std::vector<size_t> source;  // the input of each merged row
    std::unordered_map<std::wstring, size_t> index;
    for (size_t nInput = 0; nInput < inputs.size(); ++nInput) {
        for (const ReportRow& row : inputs[nInput].rows) {
            std::wstring strKey = row.strIP + L"|" + row.strPort;
            auto [it, bNew] = index.emplace(strKey, merged.rows.size());
            if (bNew) {
                merged.rows.push_back(row);
                source.push_back(nInput);
                continue;
            }
            ReportRow& kept = merged.rows[it->second];
            Rank rank = Compare(row, kept);
            if (rank == Rank::Conflict) {
                bool bReplace = ResultKey(row) < ResultKey(kept);
                merged.conflicts.push_back({row.strIP, row.strPort,
                                            bReplace ? nInput : source[it->second],
                                            bReplace ? source[it->second] : nInput,
                                            bReplace ? row.strResult : kept.strResult,
                                            bReplace ? kept.strResult : row.strResult});
                rank = bReplace ? Rank::Above : Rank::Below;
            }
            if (rank == Rank::Above) {
                kept = row;
                source[it->second] = nInput;
            }
        }
    }
    return merged;
}

void WriteMergedReport(const std::vector<MergeInput>& inputs, const MergedRows& merged,
                       FdWriter& out) {
    std::string strEarliest;
    for (const MergeInput& input : inputs) {
        if (!input.strStarted.empty() && (strEarliest.empty() || input.strStarted < strEarliest)) {
            strEarliest = input.strStarted;
        }
    }
    auto text = [&out](const std::string& strUtf8) {
        WriteJsonString(CellText(Quarn::utf8_to_tcs(strUtf8)), out);
    };
    out.Write("{\"started\": ");
    text(strEarliest);
    out.Write(", \"merged\": [");
    for (size_t i = 0; i < inputs.size(); ++i) {
        out.Write(i == 0 ? "\n  {\"file\": " : ",\n  {\"file\": ");
        text(inputs[i].strName);
        out.Write(", \"started\": ");
        text(inputs[i].strStarted);
        out.Write(", \"host\": ");
        text(inputs[i].strHost);
        out.Write(", \"rows\": " + std::to_string(inputs[i].rows.size()) + "}");
    }
    out.Write(inputs.empty() ? "], " : "\n], ");
    WriteJsonResults(ToResultTable(merged.rows), out);
}

}  // namespace Corvane
