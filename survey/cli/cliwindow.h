#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dialogqueue.h"
#include "results.h"
#include "surveywindow.h"

namespace Corvane {
class ResultTable;
}

namespace Corvane::Cli {

/// The terminal's window layer: the main thread is the dialog thread (it runs the queue). Stdout
/// holds only what Print writes (the final table); the progress bar, the per-result lines and
/// the warnings go to stderr. The table itself is the survey's result table.
class CliWindow : public SurveyWindow {
public:
    /// bBar: draw a progress bar on stderr (a terminal); bLines: one line per result on stderr.
    CliWindow(bool bBar, bool bLines);

    /// The table whose rows the result lines name (by IP and Port).
    void ShowResults(const ResultTable& results) { m_pResults = &results; }
    /// The longest one exchange may take, for the time left.
    void SetExchangeLimit(std::chrono::seconds limit) { m_limit = limit; }
    /// Called on the dialog thread with the row of each result as it arrives (not for the rows
    /// that an interrupted survey did not reach).
    void OnEachResult(std::function<void(int nRow)> fnResult) { m_fnResult = std::move(fnResult); }
    /// The dialog thread's queue.
    DialogQueue& Queue() { return m_queue; }
    /// True once a warning message box has been shown.
    bool ShowedWarning() const { return m_bWarned; }
    /// Reads the terminal's width again and redraws the bar to fit it.
    void Resized();
    /// Ends the progress bar's line (bClear: removes it instead, as after an interrupt, whose
    /// echoed ^C it takes along); the bar is not drawn again.
    void EndProgress(bool bClear = false);
    /// Writes the bytes to stdout and flushes. Once a write has failed (typically EPIPE: the
    /// reader has gone), nothing more is printed.
    void Print(std::string_view strBytes);
    /// Writes a line (with its LF) to stderr, above the progress bar.
    void Note(std::string_view strLine);

    void InsertItem(int, const std::wstring&) override {}
    void SetItemText(int nRow, int nColumn, const std::wstring& strText) override;
    /// Hands the row to the OnEachResult callback and writes its result line (with -v).
    void RowFinished(int nRow) override;
    void EnsureVisible(int) override {}
    void SetProgressRange(int) override;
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
    void Err(std::string_view strBytes);

    bool m_bBar;
    bool m_bLines;
    const ResultTable* m_pResults = nullptr;
    std::function<void(int)> m_fnResult;
    DialogQueue m_queue;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    int m_nPos = 0;
    int m_nNotSurveyed = 0;  // of m_nPos, the rows an interrupted survey did not reach
    std::map<int, std::chrono::steady_clock::time_point> m_running;  // row: its exchange's start
    std::chrono::seconds m_limit{60};
    int64_t m_nEndedMs = 0;  // the durations of the exchanges that ended, summed
    int m_nEnded = 0;
    int m_nColumns = 0;
    bool m_bBarShown = false;
    bool m_bWarned = false;
    bool m_bStdoutFailed = false;
};

/// Why a row has its result, for a line after the result: " (<reason text>)", empty for a
/// camera's answer over a checked (or no) TLS connection.
std::string ReasonNote(const ResultReason& reason);

/// The progress line for nDone of nTotal after dSeconds, at most nColumns - 3 characters wide:
/// a bar when there is room, done/total, percent, rate and the time left (at least
/// dRunningLeft, what the exchanges still running are expected to take); or, once nNotSurveyed
/// rows have been given up (an interrupt), done/total and how many are not surveyed.
std::string ProgressLine(int nDone, int nTotal, double dSeconds, int nColumns, int nNotSurveyed = 0,
                         double dRunningLeft = 0);

/// What the exchanges still running are expected to take, in seconds: each at least until it
/// reaches dAverage, the mean duration of those that ended (none: nothing is known), and one
/// that has outlasted it up to its limit dLimit. ages: how long each has been running.
double RunningLeft(const std::vector<double>& ages, double dAverage, double dLimit);

}  // namespace Corvane::Cli
