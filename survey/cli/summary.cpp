// corvane-cli's summary: how many rows have each kind of result and each reason.

#include "summary.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "quarn/convert.h"
#include "results.h"

namespace Corvane::Cli {
namespace {

/// The result kinds that the summary counts, a licence text first.
const wchar_t* const kKinds[] = {L"licence", kNoLicense,        kInvalidLogin, kNoResponse,
                                 kNoAddress, kUnsupportedLogin, kNotSurveyed};

/// The index in kKinds of a result (0: a licence).
size_t KindOf(const CellText& result) {
    for (size_t i = 1; i < std::size(kKinds); ++i) {
        if (result == kKinds[i]) {
            return i;
        }
    }
    return 0;
}

/// The second summary line: how many rows have each reason (in the reasons' order), and how many
/// exchanges went without a certificate check.
std::string ReasonSummary(const ResultTable& table) {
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

std::string Summary(const ResultTable& table, double dSeconds) {
    size_t counts[std::size(kKinds)] = {};
    for (const ResultRow& row : table.Rows()) {
        ++counts[KindOf(row[kResultColumn])];
    }
    char szHead[96];
    snprintf(szHead, sizeof szHead, "corvane-cli: %d camera%s in %.1f s", table.RowCount(),
             table.RowCount() == 1 ? "" : "s", dSeconds);
    std::string str = szHead;
    const char* pszSeparator = ": ";
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (counts[i] > 0) {
            str += pszSeparator + std::to_string(counts[i]) + " " + Quarn::tcs_to_utf8(kKinds[i]);
            pszSeparator = ", ";
        }
    }
    return str + "\n" + ReasonSummary(table);
}

}  // namespace Corvane::Cli
