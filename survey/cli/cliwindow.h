#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "dialogqueue.h"
#include "report.h"
#include "surveywindow.h"

namespace Corvane {
class SurveyLogic;
}

namespace Corvane::Cli {

/// One table row: IP, Port, Mac, USN, Result.
using Row = std::array<std::wstring, kColumnCount>;

/// The terminal's window layer: the table lives in memory, the main thread is the dialog thread
/// (it runs the queue), results are printed as they arrive, on a terminal under a live progress
/// bar, piped as plain lines.
class CliWindow : public SurveyWindow {
public:
    /// bTerminal: stdout is a terminal (progress bar and redrawn lines).
    explicit CliWindow(bool bTerminal);

    /// The logic that receives the posted messages.
    void Attach(SurveyLogic* pLogic) { m_pLogic = pLogic; }
    /// The dialog thread's queue.
    DialogQueue& Queue() { return m_queue; }
    /// The table rows.
    const std::vector<Row>& Rows() const { return m_rows; }
    /// True once a warning message box has been shown.
    bool ShowedWarning() const { return m_bWarned; }
    /// Ends the progress bar's line.
    void EndProgress();

    int GetItemCount() override;
    void InsertItem(int nRow, const std::wstring& strText) override;
    void SetItemText(int nRow, int nColumn, const std::wstring& strText) override;
    std::wstring GetItemText(int nRow, int nColumn) override;
    void EnsureVisible(int) override {}
    void SetProgressRange(int nUpper) override { m_nUpper = nUpper; }
    void SetProgressBarColor(uint8_t, uint8_t, uint8_t) override {}
    void SetProgressPos(int nPos) override;
    void EnableExportButton(bool) override {}
    void ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                        MessageIcon icon) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void PostDialogMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
    void PostDialogCall(std::function<void()> fnCall) override;

private:
    void ClearBar();
    void DrawBar();

    bool m_bTerminal;
    SurveyLogic* m_pLogic = nullptr;
    DialogQueue m_queue;
    std::vector<Row> m_rows;
    int m_nUpper = 0;
    int m_nPos = 0;
    bool m_bBarShown = false;
    bool m_bWarned = false;
};

}  // namespace Corvane::Cli
