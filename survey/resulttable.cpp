// The survey's outcome: each row's cells, its reason, HTTPS flag and timing.

#include "resulttable.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "results.h"
#include "vcadevice.h"

namespace Corvane {

void ResultTable::Reserve(size_t nRows) {
    m_rows.reserve(nRows);
    m_reasons.reserve(nRows);
    m_https.reserve(nRows);
    m_timings.reserve(nRows);
}

int ResultTable::AddRow(const VCADevice& device) {
    m_rows.push_back({device.strIP, device.strPort, device.strMac, device.strUSN, CellText()});
    m_reasons.emplace_back();
    m_https.push_back(device.nSecure != 0);
    m_timings.emplace_back();
    return RowCount() - 1;
}

int ResultTable::AddRow(ResultRow row, const ResultReason& reason, bool bHttps,
                        const RowTiming& timing) {
    m_rows.push_back(std::move(row));
    m_reasons.push_back(reason);
    m_https.push_back(bHttps);
    m_timings.push_back(timing);
    return RowCount() - 1;
}

void ResultTable::SetTiming(int nRow, const RowTiming& timing) {
    if (nRow >= 0 && nRow < RowCount()) {
        m_timings[static_cast<size_t>(nRow)] = timing;
    }
}

RowTiming ResultTable::GetTiming(int nRow) const {
    return nRow >= 0 && nRow < RowCount() ? m_timings[static_cast<size_t>(nRow)] : RowTiming();
}

std::string UtcText(int64_t nEpochMs) {
    std::time_t nSeconds = static_cast<std::time_t>(nEpochMs / 1000);
    std::tm tm{};
    gmtime_r(&nSeconds, &tm);
    char sz[96];
    snprintf(sz, sizeof sz, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(nEpochMs % 1000));
    return sz;
}

std::string DurationText(int64_t nMs) {
    char sz[32];
    snprintf(sz, sizeof sz, "%lld.%03lld", static_cast<long long>(nMs / 1000),
             static_cast<long long>(nMs % 1000));
    return sz;
}

bool ParseUtcText(std::string_view strText, int64_t& nEpochMs) {
    std::tm tm{};
    int nMs = 0;
    int nUsed = 0;
    std::string str(strText);
    if (sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
               &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &nMs, &nUsed) != 7 ||
        static_cast<size_t>(nUsed) != str.size() || nMs < 0) {
        return false;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    nEpochMs = static_cast<int64_t>(timegm(&tm)) * 1000 + nMs;
    return true;
}

void ResultTable::SetReason(int nRow, const ResultReason& reason) {
    if (nRow >= 0 && nRow < RowCount()) {
        m_reasons[static_cast<size_t>(nRow)] = reason;
    }
}

ResultReason ResultTable::GetReason(int nRow) const {
    return nRow >= 0 && nRow < RowCount() ? m_reasons[static_cast<size_t>(nRow)] : ResultReason();
}

void ResultTable::SetResult(int nRow, std::wstring_view strText) {
    if (nRow >= 0 && nRow < RowCount()) {
        m_rows[static_cast<size_t>(nRow)][kResultColumn] = CellText(strText);
    }
}

bool IsLicenceText(const CellText& result) {
    const wchar_t* const texts[] = {kNoResponse,       kInvalidLogin, kNoLicense, kNoAddress,
                                    kUnsupportedLogin, kNotSurveyed,  kWaiting};
    return result.Size() > 0 &&
           std::none_of(std::begin(texts), std::end(texts),
                        [&](const wchar_t* pszText) { return result == pszText; });
}

bool ResultTable::AllAnswered() const {
    return std::none_of(m_rows.begin(), m_rows.end(),
                        [](const ResultRow& row) { return IsUnansweredText(row[kResultColumn]); });
}

}  // namespace Corvane
