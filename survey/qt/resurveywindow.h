#pragma once

#include <cstddef>
#include <vector>

#include "resulttable.h"
#include "surveywindow.h"

namespace Corvane {

/// The window of a re-survey of some rows of a finished survey's table (row k of the re-survey
/// is row indices[k] of the table): each result, reason and timing that the re-survey records is
/// taken into the table at once, and the row is shown through the front end's window, which also
/// shows the progress, the messages and the busy cursor and runs the posted calls. So the table
/// keeps each result once and the window shows the merged outcome while the re-survey runs.
class ResurveyWindow : public SurveyWindow {
public:
    /// window: the front end's, showing table; indices: the table's rows asked again.
    ResurveyWindow(SurveyWindow& window, ResultTable& table, std::vector<size_t> indices);

    /// The re-survey's own table, from which reasons and timings are taken; set before the
    /// re-survey starts.
    void SetResurveyTable(const ResultTable& resurvey) { m_pResurvey = &resurvey; }

    void InsertItem(int nRow, const std::wstring& strText) override;
    void SetItemText(int nRow, int nColumn, const std::wstring& strText) override;
    void RowFinished(int nRow) override;
    void EnsureVisible(int nRow) override;
    void SetProgressRange(int nUpper) override;
    void SetProgressBarColor(uint8_t nRed, uint8_t nGreen, uint8_t nBlue) override;
    void SetProgressPos(int nPos) override;
    void EnableExportButton(bool bEnable) override;
    void ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                        MessageIcon icon) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void PostDialogCall(std::function<void()> fnCall) override;

private:
    /// The table's row for the re-survey's row nRow; -1 for none.
    int TableRow(int nRow) const;

    SurveyWindow& m_window;
    ResultTable& m_table;
    std::vector<size_t> m_indices;
    const ResultTable* m_pResurvey = nullptr;
};

}  // namespace Corvane
