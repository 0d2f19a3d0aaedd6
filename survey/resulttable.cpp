// The survey's outcome: each row's cells, held narrow where they can be, and its reason.

#include "resulttable.h"

#include <algorithm>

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
    return RowCount() - 1;
}

int ResultTable::AddRow(ResultRow row, const ResultReason& reason, bool bHttps) {
    m_rows.push_back(std::move(row));
    m_reasons.push_back(reason);
    m_https.push_back(bHttps);
    return RowCount() - 1;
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
    return std::none_of(m_rows.begin(), m_rows.end(), [](const ResultRow& row) {
        return std::any_of(std::begin(kUnanswered), std::end(kUnanswered),
                           [&](const wchar_t* pszText) { return row[kResultColumn] == pszText; });
    });
}

}  // namespace Corvane
