#pragma once

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "formats/json.h"
#include "surveylogic.h"
#include "surveywindow.h"

class QAction;

namespace Corvane {

namespace Ui {
class CorvaneDlg;
}

class CallPacer;
class ResurveyWindow;
class RowDetailsDlg;

/// The main dialog "VCA License": the results table, the progress bar, "Export to html" and
/// "Close", with a find bar above them (the filter, the class filter, "Retry failed" and "Change
/// login..."), a status line below (the rows of each class) and the menus File (Open list...,
/// Export to html, Close) and Survey (Retry failed, Change login..., Details..., Find). Once it
/// runs it takes the login from the command line (arguments 1 and 2) or from the login dialog
/// and starts the survey; results fill the table as they arrive.
///
/// No dead ends: without a list beside the program (and none named) the list chooser opens at
/// once, at the last list used; a list that cannot be opened, holds no devices or is no device
/// list is named in a warning and another one may be chosen; File / Open list surveys another
/// list with the same login. Once a survey is complete, "Retry failed" asks its rows without a
/// licence answer again (as corvane-cli's --retry-from picks them) and "Change login..." asks
/// those whose login was refused again with another login; their results take the old ones'
/// places. Enter opens the current row's details instead of closing the dialog.
///
/// Close, Escape and the close box end the dialog with the accepted result, after one question
/// when results were never exported (unless "Don't ask again" was ticked; QSettings
/// "dialog/askBeforeDiscarding"); a running survey is torn down first, the status line saying so.
/// The destructor tears down too. The teardown runs at most once and never waits for a dispatcher
/// that waits for this thread.
///
/// The dialog starts at its template's size, or smaller when the screen's free area is smaller,
/// and can be resized and maximised; the table grows with it. "Export to html" writes beside the
/// program where that directory is writable; otherwise, or when the report cannot be written
/// there, a save dialog asks at once (at the last folder chosen), a name without ".html" gets it,
/// and a place that is refused is named in a warning and offered again with the typed name. The
/// message of a written report offers to open its folder, and says so when that fails. The
/// completion message keeps its text and adds the rows of each class.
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
    /// Tears the surveys down and wipes the login.
    ~CorvaneDlg() override;

    /// Close, Escape and the close box: asks first when results were never exported, then tears
    /// the surveys down and ends with the accepted result.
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

    /// The survey whose table the dialog shows.
    const SurveyLogic& Logic() const { return *m_pLogic; }
    /// True while a re-survey ("Retry failed", "Change login...") runs.
    bool IsResurveying() const { return m_pResurvey != nullptr && !m_pResurvey->IsComplete(); }

    /// File / Open list...: asks for a list and surveys it with the login, after the question
    /// about results never exported.
    void OpenList();
    /// "Retry failed": asks the rows without a licence answer again; nothing unless the survey is
    /// complete and has such rows.
    void RetryFailed();
    /// "Change login...": asks for another login and asks the rows whose login was refused again
    /// with it; nothing unless the survey is complete and has such rows.
    void ChangeLogin();
    /// Opens the details window on the table's row nRow (the current row for -1).
    void ShowDetails(int nRow = -1);

protected:
    void customEvent(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

    /// Asks for a device list, starting at strStart (a file or a folder; empty: anywhere);
    /// empty: none.
    virtual QString AskListFile(const QString& strStart);
    /// Asks where the report goes, suggesting strSuggested; empty: nowhere.
    virtual QString AskReportFile(const QString& strSuggested);
    /// Opens a folder in the desktop's file manager; false when none could.
    virtual bool OpenFolder(const QString& strFolder);

private:
    void SetUpMenus();
    void SetUpFindBar();
    /// Shows the rows that the filter box's text lets through, at once.
    void ApplyFilter();
    void OnVcaStart();
    bool TakeLogin();
    bool AskLogin();
    bool StartList(SurveySettings settings);
    bool ChooseList(SurveySettings& settings, const std::wstring& strWhy);
    void NewLogic(const SurveySettings& settings);
    bool IsDeviceList() const;
    /// Asks the rows at indices of rows (the survey's table, as the report has it) again.
    void StartResurvey(const std::vector<ReportRow>& rows, const std::vector<size_t>& indices);
    bool ConfirmDiscard();
    void StopSurveys();
    void OnExport();
    bool ExportToChosenPlace(QString strSuggested);
    void WarnExportRefused();
    void ShowExported(const std::wstring& strText, const std::wstring& strCaption, size_t nPath);
    bool IsCompletion(MessageIcon icon) const;
    std::wstring CompletionCounts();
    void UpdateRecovery();
    void UpdateStatus();
    void UpdateActions();
    QString ListStart() const;

    std::unique_ptr<Ui::CorvaneDlg> m_pUi;
    QStringList m_arguments;
    SurveySettings m_settings;
    std::wstring m_strID;  // the login, kept for re-surveys and other lists
    std::wstring m_strPW;
    bool m_bHaveLogin = false;
    int m_nProgressUpper = 0;
    int m_nProgressPos = 0;
    CallPacer* m_pProgressPacer;   // owned by the dialog: the bar repaints at once on each change
    bool m_bWarned = false;        // a warning box was shown (since the flag was cleared)
    bool m_bExporting = false;     // an export runs: its message offers the report's folder
    bool m_bExportEnabled = true;  // as the survey last set the export button
    bool m_bUnexported = false;    // a row finished since the last export
    bool m_bRecoveryStale = true;  // the rows to ask again are to be counted again
    size_t m_nRetryRows = 0;       // rows without a licence answer
    size_t m_nLoginRows = 0;       // rows whose login was refused
    QTimer m_statusTimer;
    QTimer m_filterTimer;
    QAction* m_pOpenAction = nullptr;
    QAction* m_pExportAction = nullptr;
    QAction* m_pRetryAction = nullptr;
    QAction* m_pLoginAction = nullptr;
    RowDetailsDlg* m_pDetails = nullptr;  // owned by the dialog
    std::unique_ptr<SurveyLogic> m_pLogic;
    std::unique_ptr<ResurveyWindow> m_pResurveyWindow;
    std::unique_ptr<SurveyLogic> m_pResurvey;
};

}  // namespace Corvane
