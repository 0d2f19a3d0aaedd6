#include "cliwindow.h"

#include "quarn/convert.h"
#include "surveylogic.h"
#include "tables.h"

namespace Corvane::Cli {
namespace {

constexpr int kBarWidth = 40;
constexpr size_t kMaxLineText = 100;

void Print(FILE* pFile, const std::wstring& str) {
    std::string strBytes = Quarn::tcs_to_utf8(str);
    fwrite(strBytes.data(), 1, strBytes.size(), pFile);
}

}  // namespace

CliWindow::CliWindow(bool bTerminal) : m_bTerminal(bTerminal) {}

int CliWindow::GetItemCount() {
    return static_cast<int>(m_rows.size());
}

void CliWindow::InsertItem(int nRow, const std::wstring& strText) {
    if (nRow < 0 || nRow > GetItemCount()) {
        nRow = GetItemCount();
    }
    Row row;
    row[0] = strText;
    m_rows.insert(m_rows.begin() + nRow, row);
}

void CliWindow::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    if (nRow < 0 || nRow >= GetItemCount() || nColumn < 0 || nColumn >= kColumnCount) {
        return;
    }
    Row& row = m_rows[static_cast<size_t>(nRow)];
    row[static_cast<size_t>(nColumn)] = strText;
    if (nColumn == 4 && strText != L"waiting...") {
        ClearBar();
        Print(stdout, DisplayText(row[0] + L"," + row[1] + L"," + strText, kMaxLineText) + L"\n");
        fflush(stdout);
    }
}

std::wstring CliWindow::GetItemText(int nRow, int nColumn) {
    if (nRow < 0 || nRow >= GetItemCount() || nColumn < 0 || nColumn >= kColumnCount) {
        return std::wstring();
    }
    return m_rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)];
}

void CliWindow::ClearBar() {
    if (m_bBarShown) {
        fputs("\r\033[K", stdout);
        m_bBarShown = false;
    }
}

void CliWindow::DrawBar() {
    if (!m_bTerminal || m_nUpper <= 0) {
        return;
    }
    int nFilled = static_cast<int>(static_cast<long long>(kBarWidth) * m_nPos / m_nUpper);
    std::string strBar = "\r\033[K[" + std::string(static_cast<size_t>(nFilled), '#') +
                         std::string(static_cast<size_t>(kBarWidth - nFilled), '.') + "] " +
                         std::to_string(m_nPos) + "/" + std::to_string(m_nUpper);
    fputs(strBar.c_str(), stdout);
    fflush(stdout);
    m_bBarShown = true;
}

void CliWindow::SetProgressPos(int nPos) {
    m_nPos = nPos;
    DrawBar();
}

void CliWindow::EndProgress() {
    if (m_bBarShown) {
        fputs("\n", stdout);
        m_bBarShown = false;
    }
}

void CliWindow::ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                               MessageIcon icon) {
    EndProgress();
    if (icon == MessageIcon::Warning) {
        m_bWarned = true;
        Print(stderr, strCaption + L": " + strText + L"\n");
    } else {
        Print(stdout, strText + L"\n");
        fflush(stdout);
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
