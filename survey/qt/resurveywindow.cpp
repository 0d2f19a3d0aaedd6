// A re-survey's window: its rows are rows of the finished survey's table, merged as they finish.

#include "resurveywindow.h"

#include <utility>

namespace Corvane {

ResurveyWindow::ResurveyWindow(SurveyWindow& window, ResultTable& table,
                               std::vector<size_t> indices)
    : m_window(window), m_table(table), m_indices(std::move(indices)) {}

int ResurveyWindow::TableRow(int nRow) const {
    return nRow >= 0 && static_cast<size_t>(nRow) < m_indices.size()
               ? static_cast<int>(m_indices[static_cast<size_t>(nRow)])
               : -1;
}

void ResurveyWindow::InsertItem(int, const std::wstring&) {
    // The row is in the table already.
}

void ResurveyWindow::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    // Only the result changes: the other cells are the row's own.
    int nTableRow = TableRow(nRow);
    if (nTableRow < 0 || nColumn != kResultColumn) {
        return;
    }
    m_table.SetResult(nTableRow, strText);
    m_window.SetItemText(nTableRow, nColumn, strText);
}

void ResurveyWindow::RowFinished(int nRow) {
    int nTableRow = TableRow(nRow);
    if (nTableRow < 0 || m_pResurvey == nullptr) {
        return;
    }
    m_table.SetReason(nTableRow, m_pResurvey->GetReason(nRow));
    m_table.SetTiming(nTableRow, m_pResurvey->GetTiming(nRow));
    m_window.RowFinished(nTableRow);
}

void ResurveyWindow::EnsureVisible(int nRow) {
    m_window.EnsureVisible(TableRow(nRow));
}

void ResurveyWindow::SetProgressRange(int nUpper) {
    m_window.SetProgressRange(nUpper);
}

void ResurveyWindow::SetProgressBarColor(uint8_t nRed, uint8_t nGreen, uint8_t nBlue) {
    m_window.SetProgressBarColor(nRed, nGreen, nBlue);
}

void ResurveyWindow::SetProgressPos(int nPos) {
    m_window.SetProgressPos(nPos);
}

void ResurveyWindow::EnableExportButton(bool bEnable) {
    m_window.EnableExportButton(bEnable);
}

void ResurveyWindow::ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                                    MessageIcon icon) {
    m_window.ShowMessageBox(strText, strCaption, icon);
}

void ResurveyWindow::BeginWaitCursor() {
    m_window.BeginWaitCursor();
}

void ResurveyWindow::EndWaitCursor() {
    m_window.EndWaitCursor();
}

void ResurveyWindow::PostDialogCall(std::function<void()> fnCall) {
    m_window.PostDialogCall(std::move(fnCall));
}

}  // namespace Corvane
