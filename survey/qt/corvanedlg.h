#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "surveylogic.h"
#include "surveywindow.h"

namespace Corvane {

namespace Ui {
class CorvaneDlg;
}

/// The main dialog "VCA License": the results table, the progress bar, "Export to html" and
/// "Close". Once it runs it takes the login from the command line (arguments 1 and 2) or from the
/// login dialog and starts the survey; results fill the table as they arrive. Close, Escape and
/// the close box tear the survey down and end the dialog with the accepted result; Enter outside
/// the buttons ends it the same way, and the destructor tears down. The teardown runs at most
/// once and never waits for a dispatcher that waits for this thread.
///
/// The dialog starts at its template's size, or smaller when the screen's free area is smaller,
/// and can be resized and maximised; the table grows with it. When the list cannot be opened,
/// the user may choose another one after the warning. When the report cannot be written beside
/// the program, a warning says why and a save dialog offers another place; the message of a
/// written report offers to open its folder.
///
/// Each row's Result cell shows the row's class (see RowClass) as an icon and names the class
/// and the reason in its tooltip: pending from its insertion, its outcome once it is finished.
///
/// The dialog is the survey's window: it shows the rows of the survey's result table, the window
/// operations run on the thread that owns the dialog, and calls from other threads arrive as
/// posted events.
class CorvaneDlg : public QDialog, public SurveyWindow {
    Q_OBJECT

public:
    /// arguments: the command line, the program's name first. settings: where the survey finds
    /// its list and writes its reports (default: the program's directory).
    explicit CorvaneDlg(QStringList arguments, SurveySettings settings = SurveySettings(),
                        QWidget* pParent = nullptr);
    /// Tears the survey down.
    ~CorvaneDlg() override;

    /// Close, Escape and the close box: tears the survey down, then ends with the accepted
    /// result.
    void reject() override;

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

    /// The survey behind the dialog.
    const SurveyLogic& Logic() const { return *m_pLogic; }

protected:
    void customEvent(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

    /// Asks for another device list after the given one could not be opened; empty: none.
    virtual QString AskListFile();
    /// Asks where the report goes, suggesting strSuggested; empty: nowhere.
    virtual QString AskReportFile(const QString& strSuggested);
    /// Opens a folder in the desktop's file manager.
    virtual void OpenFolder(const QString& strFolder);

private:
    void OnVcaStart();
    bool TakeLogin(std::wstring& strID, std::wstring& strPW);
    void OnExport();

    std::unique_ptr<Ui::CorvaneDlg> m_pUi;
    QStringList m_arguments;
    SurveySettings m_settings;
    int m_nProgressUpper = 0;
    bool m_bWarned = false;     // a warning box was shown (since the flag was cleared)
    bool m_bExporting = false;  // an export runs: its message offers the report's folder
    std::unique_ptr<SurveyLogic> m_pLogic;
};

}  // namespace Corvane
