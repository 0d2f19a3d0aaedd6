#pragma once

#include <string>
#include <string_view>

#include "dialogqueue.h"
#include "surveywindow.h"

namespace Corvane {
class ResultTable;
}

namespace Corvane::Cli {

/// The terminal's window layer: the main thread is the dialog thread (it runs the queue), results
/// are printed as they arrive, on a terminal under a live progress bar, piped as plain lines. The
/// table itself is the survey's result table, printed whole at the end.
class CliWindow : public SurveyWindow {
public:
    /// bTerminal: stdout is a terminal (progress bar and redrawn lines).
    explicit CliWindow(bool bTerminal);

    /// The table whose rows the result lines name (by IP and Port).
    void ShowResults(const ResultTable& results) { m_pResults = &results; }
    /// The dialog thread's queue.
    DialogQueue& Queue() { return m_queue; }
    /// True once a warning message box has been shown.
    bool ShowedWarning() const { return m_bWarned; }
    /// Ends the progress bar's line.
    void EndProgress();
    /// Writes the bytes to stdout and flushes. Once a write has failed (typically EPIPE: the
    /// reader has gone), nothing more is printed.
    void Print(std::string_view strBytes);

    void InsertItem(int, const std::wstring&) override {}
    void SetItemText(int nRow, int nColumn, const std::wstring& strText) override;
    void EnsureVisible(int) override {}
    void SetProgressRange(int nUpper) override { m_nUpper = nUpper; }
    void SetProgressBarColor(uint8_t, uint8_t, uint8_t) override {}
    void SetProgressPos(int nPos) override;
    void EnableExportButton(bool) override {}
    void ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                        MessageIcon icon) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void PostDialogCall(std::function<void()> fnCall) override;

private:
    void ClearBar();
    void DrawBar();

    bool m_bTerminal;
    const ResultTable* m_pResults = nullptr;
    DialogQueue m_queue;
    int m_nUpper = 0;
    int m_nPos = 0;
    bool m_bBarShown = false;
    bool m_bWarned = false;
    bool m_bStdoutFailed = false;
};

}  // namespace Corvane::Cli
