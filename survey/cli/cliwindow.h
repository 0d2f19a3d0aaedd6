#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dialogqueue.h"
#include "report.h"
#include "surveywindow.h"

namespace Corvane {
class SurveyLogic;
}

namespace Corvane::Cli {

/// A cell's text, held with one byte a character (Latin-1) when every character is at most
/// U+00FF, as the list's fields, the cameras' answers and the program's own texts are; wide only
/// otherwise.
class CellText {
public:
    CellText() = default;
    explicit CellText(std::wstring_view strText);

    /// Number of characters.
    size_t Size() const { return m_bWide ? m_strWide.size() : m_strNarrow.size(); }
    /// The character at nPos (< Size()).
    wchar_t At(size_t nPos) const {
        return m_bWide ? m_strWide[nPos] : static_cast<unsigned char>(m_strNarrow[nPos]);
    }
    /// At most nCount characters from nPos (<= Size()), wide.
    std::wstring Wide(size_t nPos = 0, size_t nCount = std::wstring::npos) const;
    bool operator==(std::wstring_view strText) const;

private:
    std::string m_strNarrow;
    std::wstring m_strWide;
    bool m_bWide = false;
};

/// One table row: IP, Port, Mac, USN, Result.
using Row = std::array<CellText, kColumnCount>;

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
    /// Writes the bytes to stdout and flushes. Once a write has failed (typically EPIPE: the
    /// reader has gone), nothing more is printed.
    void Print(std::string_view strBytes);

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
    bool m_bStdoutFailed = false;
};

}  // namespace Corvane::Cli
