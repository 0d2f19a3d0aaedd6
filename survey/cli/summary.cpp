// corvane-cli's summary: how many rows have each kind of result and each reason.

#include "summary.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "quarn/convert.h"
#include "results.h"
#include "tables.h"

namespace Corvane::Cli {
namespace {

/// The result kinds that the summary counts, a licence text first.
const wchar_t* const kKinds[] = {L"licence text", kNoLicense, kInvalidLogin,     kLoginWithheld,
                                 kNoResponse,     kNoAddress, kUnsupportedLogin, kNotSurveyed};

/// The index in kKinds of a result (0: a licence).
size_t KindOf(const CellText& result) {
    for (size_t i = 1; i < std::size(kKinds); ++i) {
        if (result == kKinds[i]) {
            return i;
        }
    }
    return 0;
}

/// How many rows of the table have each kind of result, after strHead: "<head>: 2 licence
/// texts, 1 \"No response\"" (the result texts quoted).
std::string KindSummary(const std::string& strHead, const ResultTable& table) {
    size_t counts[std::size(kKinds)] = {};
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        ++counts[KindOf(ShownResult(table.Rows()[static_cast<size_t>(nRow)][kResultColumn],
                                    table.GetReason(nRow)))];
    }
    std::string str = strHead;
    const char* pszSeparator = ": ";
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (counts[i] == 0) {
            continue;
        }
        std::string strKind = Quarn::tcs_to_utf8(kKinds[i]);
        str += pszSeparator + std::to_string(counts[i]) + " " +
               (i == 0 ? strKind + (counts[i] == 1 ? "" : "s") : "\"" + strKind + "\"");
        pszSeparator = ", ";
    }
    return str + "\n";
}

/// The number of cameras, "1 camera" or "<n> cameras".
std::string Cameras(int nCount) {
    return std::to_string(nCount) + (nCount == 1 ? " camera" : " cameras");
}

/// The second summary line: how many rows have each reason (in the reasons' order), and how many
/// exchanges went without a certificate check; none for a table without rows.
std::string ReasonSummary(const ResultTable& table) {
    if (table.RowCount() == 0) {
        return "";
    }
    std::vector<size_t> counts;
    size_t nInsecure = 0;
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        ResultReason reason = table.GetReason(nRow);
        size_t nIndex = static_cast<size_t>(reason.reason);
        counts.resize(std::max(counts.size(), nIndex + 1));
        ++counts[nIndex];
        nInsecure += reason.bInsecure;
    }
    std::string str = "corvane-cli: reasons";
    const char* pszSeparator = ": ";
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) {
            str +=
                pszSeparator + std::to_string(counts[i]) + " " + ReasonKey(static_cast<Reason>(i));
            pszSeparator = ", ";
        }
    }
    if (nInsecure > 0) {
        str += "; " + std::to_string(nInsecure) + " certificate not checked";
    }
    return str + "\n";
}

}  // namespace

bool IsLicenceAnswer(const CellText& result) {
    return KindOf(result) <= 1;
}

std::string Summary(const ResultTable& table, double dSeconds, const ResultTable* pMerged) {
    char szSeconds[32];
    snprintf(szSeconds, sizeof szSeconds, "%.1f s", dSeconds);
    std::string str =
        KindSummary("corvane-cli: " + Cameras(table.RowCount()) +
                        (pMerged != nullptr ? " asked again in " : " in ") + szSeconds,
                    table) +
        ReasonSummary(table);
    int nWithheld = 0;
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        nWithheld += table.GetReason(nRow).reason == Reason::BasicWithheld;
    }
    if (nWithheld > 0) {
        str += "corvane-cli: " + Cameras(nWithheld) +
               " asked for Basic credentials over plain HTTP or HTTPS whose certificate was not "
               "checked; the login was not sent (--allow-basic-http sends it, -v lists them)\n";
    }
    if (pMerged != nullptr) {
        str += KindSummary("corvane-cli: merged report: " + Cameras(pMerged->RowCount()), *pMerged);
    }
    return str;
}

}  // namespace Corvane::Cli
