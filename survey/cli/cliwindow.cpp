#include "cliwindow.h"

#include <algorithm>

#include "quarn/convert.h"
#include "results.h"
#include "surveylogic.h"
#include "tables.h"

namespace Corvane::Cli {
namespace {

constexpr int kBarWidth = 40;
constexpr size_t kMaxLineText = 100;

}  // namespace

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

CliWindow::CliWindow(bool bTerminal) : m_bTerminal(bTerminal) {}

void CliWindow::Print(std::string_view strBytes) {
    if (m_bStdoutFailed) {
        return;
    }
    if (fwrite(strBytes.data(), 1, strBytes.size(), stdout) != strBytes.size() ||
        fflush(stdout) != 0) {
        // Nobody reads any more: the results still go into the table and the reports.
        m_bStdoutFailed = true;
    }
}

int CliWindow::GetItemCount() {
    return static_cast<int>(m_rows.size());
}

void CliWindow::InsertItem(int nRow, const std::wstring& strText) {
    if (nRow < 0 || nRow > GetItemCount()) {
        nRow = GetItemCount();
    }
    Row row;
    row[0] = CellText(strText);
    m_rows.insert(m_rows.begin() + nRow, std::move(row));
}

void CliWindow::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    if (nRow < 0 || nRow >= GetItemCount() || nColumn < 0 || nColumn >= kColumnCount) {
        return;
    }
    Row& row = m_rows[static_cast<size_t>(nRow)];
    row[static_cast<size_t>(nColumn)] = CellText(strText);
    if (nColumn == 4 && strText != kWaiting) {
        ClearBar();
        // The line shows at most kMaxLineText characters: a long result is not copied whole.
        std::wstring strLine = row[0].Wide() + L"," + row[1].Wide() + L",";
        strLine += TrimLineEnds(strText).substr(0, kMaxLineText + 1);
        Print(Quarn::tcs_to_utf8(EscapeLine(strLine, kMaxLineText)) + "\n");
    }
}

std::wstring CliWindow::GetItemText(int nRow, int nColumn) {
    if (nRow < 0 || nRow >= GetItemCount() || nColumn < 0 || nColumn >= kColumnCount) {
        return std::wstring();
    }
    return m_rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)].Wide();
}

void CliWindow::ClearBar() {
    if (m_bBarShown) {
        Print("\r\033[K");
        m_bBarShown = false;
    }
}

void CliWindow::DrawBar() {
    if (!m_bTerminal || m_nUpper <= 0) {
        return;
    }
    // The range is 16 bits wide, so with more devices the position passes its end: like the
    // dialog's bar, this one stops there.
    int nPos = std::clamp(m_nPos, 0, m_nUpper);
    int nFilled = static_cast<int>(static_cast<long long>(kBarWidth) * nPos / m_nUpper);
    Print("\r\033[K[" + std::string(static_cast<size_t>(nFilled), '#') +
          std::string(static_cast<size_t>(kBarWidth - nFilled), '.') + "] " + std::to_string(nPos) +
          "/" + std::to_string(m_nUpper));
    m_bBarShown = true;
}

void CliWindow::SetProgressPos(int nPos) {
    m_nPos = nPos;
    DrawBar();
}

void CliWindow::EndProgress() {
    if (m_bBarShown) {
        Print("\n");
        m_bBarShown = false;
    }
}

void CliWindow::ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                               MessageIcon icon) {
    EndProgress();
    if (icon == MessageIcon::Warning) {
        m_bWarned = true;
        std::string strLine = Quarn::tcs_to_utf8(strCaption + L": " + strText + L"\n");
        fwrite(strLine.data(), 1, strLine.size(), stderr);
    } else {
        Print(Quarn::tcs_to_utf8(strText + L"\n"));
    }
}

void CliWindow::PostDialogMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
    m_queue.Post([this, nMsg, wParam, lParam] {
        if (m_pLogic != nullptr) {
            m_pLogic->OnDialogMessage(nMsg, wParam, lParam);
        }
    });
}

void CliWindow::PostDialogCall(std::function<void()> fnCall) {
    m_queue.Post(std::move(fnCall));
}

}  // namespace Corvane::Cli
