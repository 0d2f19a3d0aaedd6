// The survey's outcome: each row's cells, held narrow where they can be, and its reason.

#include "resulttable.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "results.h"
#include "vcadevice.h"

namespace Corvane {

CellText::CellText(std::wstring_view strText) {
    m_bWide = std::any_of(strText.begin(), strText.end(), [](wchar_t c) { return c > 0xFF; });
    if (m_bWide) {
        m_strWide = strText;
        return;
    }
    m_strNarrow.resize(strText.size());
    std::transform(strText.begin(), strText.end(), m_strNarrow.begin(),
                   [](wchar_t c) { return static_cast<char>(c); });
}

std::wstring CellText::Wide(size_t nPos, size_t nCount) const {
    if (m_bWide) {
        return m_strWide.substr(nPos, nCount);
    }
    std::string_view strPart = std::string_view(m_strNarrow).substr(nPos, nCount);
    std::wstring strOut(strPart.size(), L'\0');
    std::transform(strPart.begin(), strPart.end(), strOut.begin(),
                   [](char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); });
    return strOut;
}

bool CellText::operator==(std::wstring_view strText) const {
    if (strText.size() != Size()) {
        return false;
    }
    for (size_t i = 0; i < strText.size(); ++i) {
        if (At(i) != strText[i]) {
            return false;
        }
    }
    return true;
}

int ResultTable::AddRow(const VCADevice& device) {
    m_rows.push_back({CellText(device.strIP), CellText(device.strPort), CellText(device.strMac),
                      CellText(device.strUSN), CellText()});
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
