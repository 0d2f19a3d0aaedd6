#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Corvane {

/// The icon of a message box.
enum class MessageIcon { None, Warning };

/// The window layer that the survey logic drives: it shows the rows of the logic's result table
/// (the logic keeps them, see ResultTable), the progress bar, the export button, message boxes
/// and the busy cursor, and runs calls on the dialog thread. The Qt dialog and the terminal front
/// end implement it.
///
/// Every operation but PostDialogCall is called on the dialog thread only (the logic carries
/// calls from other threads over with PostDialogCall).
class SurveyWindow {
public:
    virtual ~SurveyWindow() = default;

    /// Inserts a row at nRow with strText in column 0 and the other cells empty.
    virtual void InsertItem(int nRow, const std::wstring& strText) = 0;
    /// Sets a cell (columns 0 IP, 1 Port, 2 Mac, 3 USN, 4 Result); a row index of -1 or beyond
    /// the last row changes nothing.
    virtual void SetItemText(int nRow, int nColumn, const std::wstring& strText) = 0;
    /// Tells that row nRow has its result and its reason in the logic's result table: once per
    /// row, right after both are recorded (also for a row that an interrupted survey did not
    /// reach, with the reason NotSurveyed). Does nothing unless overridden.
    virtual void RowFinished([[maybe_unused]] int nRow) {}
    /// Scrolls the table so that the row is fully visible; an index below 0 changes nothing.
    virtual void EnsureVisible(int nRow) = 0;

    /// Sets the progress range to 0 .. nUpper (0 .. 65535).
    virtual void SetProgressRange(int nUpper) = 0;
    /// Sets the progress bar's colour.
    virtual void SetProgressBarColor(uint8_t nRed, uint8_t nGreen, uint8_t nBlue) = 0;
    /// Sets the progress position.
    virtual void SetProgressPos(int nPos) = 0;
    /// Enables or disables the "Export to html" button.
    virtual void EnableExportButton(bool bEnable) = 0;

    /// Shows a modal message box with a single OK button and returns when it is closed.
    virtual void ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                                MessageIcon icon) = 0;
    /// Shows the busy cursor until the matching EndWaitCursor.
    virtual void BeginWaitCursor() = 0;
    /// Ends the busy cursor.
    virtual void EndWaitCursor() = 0;

    /// From any thread, without waiting: queues fnCall to be run on the dialog thread, in the
    /// order of posting. Calls posted before the logic's Teardown must be run (or dropped
    /// together with the window, after Teardown).
    virtual void PostDialogCall(std::function<void()> fnCall) = 0;
};

}  // namespace Corvane
