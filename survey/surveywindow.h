#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Corvane {

/// The dialog's private message that carries a worker's result. wParam: the address of the
/// reporting worker's result line (its `std::wstring`), which identifies the worker; lParam: 0.
constexpr unsigned WM_VCA_RESULT = 2025;
/// The dialog's private message that asks it to log in and start the survey (both parameters 0).
constexpr unsigned WM_VCA_START = 2026;

/// The icon of a message box.
enum class MessageIcon { None, Warning };

/// The window layer that the survey logic drives: the results table, the progress bar, the
/// export button, message boxes, the busy cursor and the dialog thread's queue. The Qt dialog
/// and the terminal front end implement it.
///
/// Every operation but the two Post operations is called on the dialog thread only (the logic
/// carries calls from other threads over with PostDialogCall).
class SurveyWindow {
public:
    virtual ~SurveyWindow() = default;

    /// Number of table rows.
    virtual int GetItemCount() = 0;
    /// Inserts a row at nRow with strText in column 0 and the other cells empty.
    virtual void InsertItem(int nRow, const std::wstring& strText) = 0;
    /// Sets a cell (columns 0 IP, 1 Port, 2 Mac, 3 USN, 4 Result); a row index of -1 or beyond
    /// the last row changes nothing.
    virtual void SetItemText(int nRow, int nColumn, const std::wstring& strText) = 0;
    /// A cell's whole text; empty for a cell that does not exist.
    virtual std::wstring GetItemText(int nRow, int nColumn) = 0;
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

    /// From any thread, without waiting: queues the message for the dialog thread, which then
    /// hands it to SurveyLogic::OnDialogMessage.
    virtual void PostDialogMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam) = 0;
    /// From any thread, without waiting: queues fnCall to be run on the dialog thread. Queued
    /// messages and calls are carried out in the order they were posted. Calls posted before the
    /// logic's Teardown must be run (or dropped together with the window, after Teardown).
    virtual void PostDialogCall(std::function<void()> fnCall) = 0;
};

}  // namespace Corvane
