#include "cliwindow.h"

#include <algorithm>
#include <cstdio>

#include "quarn/convert.h"
#include "results.h"
#include "resulttable.h"
#include "tables.h"

namespace Corvane::Cli {
namespace {

constexpr int kBarWidth = 40;
constexpr size_t kMaxLineText = 100;

}  // namespace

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

void CliWindow::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    if (m_pResults == nullptr || nRow < 0 || nRow >= m_pResults->RowCount() ||
        nColumn != kResultColumn || strText == kWaiting) {
        return;
    }
    const ResultRow& row = m_pResults->Rows()[static_cast<size_t>(nRow)];
    ClearBar();
    // The line shows at most kMaxLineText characters: a long result is not copied whole.
    std::wstring strLine = row[0].Wide() + L"," + row[1].Wide() + L",";
    strLine += TrimLineEnds(strText).substr(0, kMaxLineText + 1);
    Print(Quarn::tcs_to_utf8(EscapeLine(strLine, kMaxLineText)) + "\n");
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

void CliWindow::PostDialogCall(std::function<void()> fnCall) {
    m_queue.Post(std::move(fnCall));
}

}  // namespace Corvane::Cli
