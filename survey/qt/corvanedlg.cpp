// The main dialog "VCA License": the results table, the progress bar, the find bar, the status
// line, the menus and the buttons over the survey logic.

#include "corvanedlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cwchar>

#include "dialogsupport.h"
#include "formats/html.h"
#include "login.h"
#include "logindlg.h"
#include "programdir.h"
#include "repaintpacer.h"
#include "resurvey.h"
#include "resurveywindow.h"
#include "rowclass.h"
#include "rowdetails.h"
#include "ui_corvanedlg.h"

namespace Corvane {
namespace {

/// While results pour in, the dialog is repainted about this often.
constexpr std::chrono::milliseconds kRepaintInterval{100};
/// The status line is brought up to date about this often while rows finish.
constexpr std::chrono::milliseconds kStatusInterval{250};
/// A filter is applied once typing has paused this long.
constexpr std::chrono::milliseconds kFilterPause{150};

/// What the message of a written report says before the report's path.
constexpr const wchar_t* kExportedPrefix = L"(Path : ";

/// The settings the dialog remembers.
constexpr const char* kLastListKey = "dialog/lastList";
constexpr const char* kLastReportFolderKey = "dialog/lastReportFolder";
constexpr const char* kAskBeforeDiscardingKey = "dialog/askBeforeDiscarding";

/// The reasons of the rows that "Change login..." asks again: the login refused, or one that
/// could not be sent as it is.
const std::vector<Reason> kLoginReasons{Reason::LoginRejected, Reason::LoginUnsupported,
                                        Reason::BasicColonId};

/// A call posted to the dialog's thread.
class PostedCallEvent : public QEvent {
public:
    explicit PostedCallEvent(std::function<void()> fnCall)
        : QEvent(EventType()), m_fnCall(std::move(fnCall)) {}

    static QEvent::Type EventType() {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    void Run() { m_fnCall(); }

private:
    std::function<void()> m_fnCall;
};

/// The directory of the list and the reports: the settings', else the program's.
bool ProgramDirectory(const SurveySettings& settings, std::wstring& strDir) {
    if (!settings.strProgramDir.empty()) {
        strDir = settings.strProgramDir;
        return true;
    }
    return GetProgramDir(strDir);
}

/// True when the survey would read the default list and there is none beside the program.
bool DefaultListMissing(const SurveySettings& settings) {
    std::wstring strDir;
    return settings.strListFile.empty() && !settings.listBytes && !settings.devices &&
           ProgramDirectory(settings, strDir) &&
           !QFileInfo::exists(ToQString(DefaultListPath(strDir)));
}

/// The list as messages name it: the default one by its name, another by its path.
std::wstring ListName(const SurveySettings& settings) {
    return settings.strListFile.empty() ? std::wstring(L"VCAList.txt") : settings.strListFile;
}

/// The path with ".html" appended unless it ends in ".html" or ".htm" already.
QString WithHtmlSuffix(const QString& strPath) {
    const QString strSuffix = QFileInfo(strPath).suffix().toLower();
    return strSuffix == QStringLiteral("html") || strSuffix == QStringLiteral("htm")
               ? strPath
               : strPath + QStringLiteral(".html");
}

bool IsWritableDirectory(const std::wstring& strDir) {
    QFileInfo info(ToQString(strDir));
    return info.isDir() && info.isWritable();
}

}  // namespace

CorvaneDlg::CorvaneDlg(QStringList arguments, SurveySettings settings, QWidget* pParent)
    // The program's main window: announced to the window manager as an application window, not
    // as a dialog without an owner. Window managers that activate a dialog's owner before the
    // dialog itself (matchbox) would otherwise focus this window, blocked by its message box,
    // each time the box is activated, and Qt answers each such focus by activating the box
    // again: an endless exchange of focus events that leaves no time to paint either window.
    : QDialog(pParent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_pUi(std::make_unique<Ui::CorvaneDlg>()),
      m_arguments(std::move(arguments)),
      m_settings(std::move(settings)),
      m_pProgressPacer(new CallPacer(*this, kRepaintInterval,
                                     [this] { m_pUi->progress->setValue(m_nProgressPos); })),
      m_pLogic(std::make_unique<SurveyLogic>(*this, m_settings)) {
    m_pUi->setupUi(this);
    m_pUi->statusLine->setContentsMargins(12, 0, 12, 6);
    // The status line never widens the window: a narrow one cuts it (its tooltip has it whole).
    m_pUi->statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pUi->table->SetTable(&m_pLogic->Results());
    SetUpMenus();
    SetUpFindBar();
    m_pUi->client->installEventFilter(this);
    ApplyResizableTemplate(*this, *m_pUi->client,
                           screen()->availableGeometry().size() - FrameAllowance(*this));
    new RepaintPacer(*this, kRepaintInterval);  // owned by the dialog
    setWindowIcon(QIcon(QStringLiteral(":/corvane/corvane.png")));
    connect(m_pUi->closeButton, &QPushButton::clicked, this, &CorvaneDlg::reject);
    connect(m_pUi->exportButton, &QPushButton::clicked, this, &CorvaneDlg::OnExport);
    connect(m_pUi->retryButton, &QPushButton::clicked, this, &CorvaneDlg::RetryFailed);
    connect(m_pUi->loginButton, &QPushButton::clicked, this, &CorvaneDlg::ChangeLogin);
    connect(m_pUi->table, &ResultsView::RowActivated, this, &CorvaneDlg::ShowDetails);
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(kStatusInterval);
    connect(&m_statusTimer, &QTimer::timeout, this, &CorvaneDlg::UpdateStatus);
    m_pUi->closeButton->setFocus();
    UpdateStatus();
    // Once it runs, the dialog logs in and starts the survey.
    PostDialogCall([this] { OnVcaStart(); });
}

CorvaneDlg::~CorvaneDlg() {
    StopSurveys();
    // The view outlives the survey's table it shows.
    m_pUi->table->SetTable(nullptr);
    WipeText(m_strID);
    WipeText(m_strPW);
}

void CorvaneDlg::SetUpMenus() {
    auto* pMenuBar = new QMenuBar(this);
    pMenuBar->setObjectName(QStringLiteral("menuBar"));
    layout()->setMenuBar(pMenuBar);
    QMenu* pFile = pMenuBar->addMenu(QStringLiteral("&File"));
    m_pOpenAction = pFile->addAction(QStringLiteral("&Open list..."), this, &CorvaneDlg::OpenList);
    m_pOpenAction->setShortcut(QKeySequence::Open);
    m_pExportAction =
        pFile->addAction(QStringLiteral("&Export to html"), this, &CorvaneDlg::OnExport);
    pFile->addSeparator();
    pFile->addAction(QStringLiteral("&Close"), this, &CorvaneDlg::reject);
    QMenu* pSurvey = pMenuBar->addMenu(QStringLiteral("&Survey"));
    m_pRetryAction =
        pSurvey->addAction(QStringLiteral("&Retry failed"), this, &CorvaneDlg::RetryFailed);
    m_pLoginAction =
        pSurvey->addAction(QStringLiteral("Change &login..."), this, &CorvaneDlg::ChangeLogin);
    pSurvey->addSeparator();
    pSurvey->addAction(QStringLiteral("&Details..."), this, [this] { ShowDetails(); });
    QAction* pFind = pSurvey->addAction(QStringLiteral("&Find"), this, [this] {
        m_pUi->filterEdit->setFocus(Qt::ShortcutFocusReason);
        m_pUi->filterEdit->selectAll();
    });
    pFind->setShortcut(QKeySequence::Find);
}

void CorvaneDlg::SetUpFindBar() {
    for (ClassFilter filter : kClassFilters) {
        m_pUi->classFilter->addItem(ClassFilterName(filter), static_cast<int>(filter));
    }
    connect(m_pUi->classFilter, &QComboBox::currentIndexChanged, this, [this] {
        m_pUi->table->SetClassFilter(
            static_cast<ClassFilter>(m_pUi->classFilter->currentData().toInt()));
        UpdateStatus();
    });
    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(kFilterPause);
    connect(&m_filterTimer, &QTimer::timeout, this, &CorvaneDlg::ApplyFilter);
    connect(m_pUi->filterEdit, &QLineEdit::textChanged, &m_filterTimer,
            qOverload<>(&QTimer::start));
    m_pUi->filterEdit->installEventFilter(this);
}

void CorvaneDlg::ApplyFilter() {
    m_filterTimer.stop();
    m_pUi->table->SetFilterText(m_pUi->filterEdit->text());
    UpdateStatus();
}

bool CorvaneDlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // Enter in the filter applies it at once and goes no further: no default button takes it.
    if (pWatched == m_pUi->filterEdit && pEvent->type() == QEvent::KeyPress) {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            ApplyFilter();
            return true;
        }
    }
    if (pWatched == m_pUi->client && pEvent->type() == QEvent::Resize) {
        LayOutAnchored(*m_pUi->client);
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CorvaneDlg::reject() {
    if (!ConfirmDiscard()) {
        return;
    }
    StopSurveys();
    done(QDialog::Accepted);
}

bool CorvaneDlg::ConfirmDiscard() {
    QSettings settings;
    if (!m_bUnexported || !settings.value(kAskBeforeDiscardingKey, true).toBool()) {
        return true;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("VCA License"),
                    QStringLiteral("The results have not been exported.\nDiscard them?"),
                    QMessageBox::NoButton, this);
    QPushButton* pDiscard = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setCheckBox(new QCheckBox(QStringLiteral("&Don't ask again"), &box));
    box.exec();
    if (box.clickedButton() != pDiscard) {
        return false;
    }
    if (box.checkBox()->isChecked()) {
        settings.setValue(kAskBeforeDiscardingKey, false);
    }
    return true;
}

void CorvaneDlg::StopSurveys() {
    const bool bRunning =
        (m_pLogic != nullptr && m_pLogic->Results().RowCount() > 0 && !m_pLogic->IsComplete()) ||
        IsResurveying();
    if (bRunning && isVisible()) {
        // The running exchanges end within their limits: say so while they do.
        m_pUi->statusLine->setText(
            QStringLiteral("Stopping the survey: waiting for the running exchanges to end..."));
        m_pUi->statusLine->repaint();
    }
    if (m_pResurvey != nullptr) {
        m_pResurvey->Teardown();
    }
    m_pLogic->Teardown();
}

void CorvaneDlg::keyPressEvent(QKeyEvent* pEvent) {
    // Enter where no button takes it does nothing: the table takes it for a row's details.
    bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    if (bEnter) {
        const QList<QPushButton*> buttons = findChildren<QPushButton*>();
        if (std::none_of(buttons.begin(), buttons.end(),
                         [](const QPushButton* pButton) { return pButton->isDefault(); })) {
            pEvent->accept();
            return;
        }
    }
    QDialog::keyPressEvent(pEvent);
}

void CorvaneDlg::customEvent(QEvent* pEvent) {
    if (pEvent->type() == PostedCallEvent::EventType()) {
        static_cast<PostedCallEvent*>(pEvent)->Run();
        return;
    }
    QDialog::customEvent(pEvent);
}

void CorvaneDlg::PostDialogCall(std::function<void()> fnCall) {
    QCoreApplication::postEvent(this, new PostedCallEvent(std::move(fnCall)));
}

bool CorvaneDlg::TakeLogin() {
    m_strID = m_arguments.size() > 1 ? ToWString(m_arguments[1]) : std::wstring();
    m_strPW = m_arguments.size() > 2 ? ToWString(m_arguments[2]) : std::wstring();
    m_bHaveLogin = (!m_strID.empty() && !m_strPW.empty()) || AskLogin();
    return m_bHaveLogin;
}

bool CorvaneDlg::AskLogin() {
    LoginDlg login(this);
    if (login.exec() != QDialog::Accepted) {
        return false;
    }
    WipeText(m_strID);
    WipeText(m_strPW);
    m_strID = login.GetID();
    m_strPW = login.GetPW();
    return true;
}

void CorvaneDlg::OnVcaStart() {
    if (TakeLogin()) {
        StartList(m_settings);
    }
    UpdateActions();
}

void CorvaneDlg::NewLogic(const SurveySettings& settings) {
    // The view lets go of the old table before it goes.
    m_pUi->table->SetTable(nullptr);
    m_pResurvey.reset();
    m_pResurveyWindow.reset();
    m_pLogic = std::make_unique<SurveyLogic>(*this, settings);
    m_pUi->table->SetTable(&m_pLogic->Results());
    m_pLogic->SetLogin(m_strID, m_strPW);
    // The bar counts the new survey's devices: none until it starts.
    SetProgressRange(0);
    m_bUnexported = false;
    m_bRecoveryStale = true;
    m_bExportEnabled = true;
    m_bWarned = false;
}

bool CorvaneDlg::StartList(SurveySettings settings) {
    // Without a list beside the program (started from the desktop's menu) the chooser opens at
    // once; otherwise it follows a warning about the list.
    if (DefaultListMissing(settings) && !ChooseList(settings, std::wstring())) {
        return false;
    }
    for (;;) {
        NewLogic(settings);
        bool bStarted = m_pLogic->StartSurvey();
        if (bStarted && IsDeviceList()) {
            m_pUi->table->ShowNewRows();
            if (!settings.strListFile.empty()) {
                QSettings().setValue(kLastListKey,
                                     QFileInfo(ToQString(settings.strListFile)).absoluteFilePath());
            }
            return true;
        }
        // Nothing of a list that is none is surveyed: its rows go with the survey.
        std::wstring strWhy;
        if (bStarted) {
            strWhy = ListName(settings) +
                     L" is not a device list: none of its lines gives an "
                     L"IP, a port, a Mac or a USN.";
        } else if (!m_bWarned) {
            strWhy = ListName(settings) + L" holds no devices.";
        }
        NewLogic(settings);
        if (!ChooseList(settings, strWhy)) {
            return false;
        }
    }
}

bool CorvaneDlg::ChooseList(SurveySettings& settings, const std::wstring& strWhy) {
    if (!strWhy.empty()) {
        ShowMessage(this, strWhy + L"\nChoose another list.", L"VCA License", MessageIcon::Warning);
    }
    QString strList = AskListFile(ListStart());
    if (strList.isEmpty()) {
        UpdateStatus();
        return false;
    }
    settings.strListFile = ToWString(strList);
    settings.listBytes.reset();
    settings.devices.reset();
    return true;
}

bool CorvaneDlg::IsDeviceList() const {
    const std::vector<ResultRow>& rows = m_pLogic->Results().Rows();
    return std::any_of(rows.begin(), rows.end(), [](const ResultRow& row) {
        return std::any_of(row.begin(), row.begin() + kResultColumn,
                           [](const CellText& cell) { return cell.Size() > 0; });
    });
}

QString CorvaneDlg::ListStart() const {
    QString strLast = QSettings().value(kLastListKey).toString();
    if (!strLast.isEmpty()) {
        return strLast;
    }
    std::wstring strDir;
    return ProgramDirectory(m_settings, strDir) ? ToQString(strDir) : QString();
}

void CorvaneDlg::OpenList() {
    SurveySettings settings = m_settings;
    if (!ChooseList(settings, std::wstring()) || !ConfirmDiscard()) {
        return;
    }
    StopSurveys();
    if (m_bHaveLogin || TakeLogin()) {
        StartList(settings);
    }
    UpdateActions();
}

void CorvaneDlg::RetryFailed() {
    if (!IsResurveying() && m_pLogic->IsComplete()) {
        const std::vector<ReportRow> rows = ToReportRows(m_pLogic->Results());
        StartResurvey(rows, UnansweredRows(rows));
    }
}

void CorvaneDlg::ChangeLogin() {
    if (IsResurveying() || !m_pLogic->IsComplete()) {
        return;
    }
    const std::vector<ReportRow> rows = ToReportRows(m_pLogic->Results());
    std::vector<size_t> indices = RowsWithReasons(rows, kLoginReasons);
    if (!indices.empty() && AskLogin()) {
        StartResurvey(rows, indices);
    }
}

void CorvaneDlg::StartResurvey(const std::vector<ReportRow>& rows,
                               const std::vector<size_t>& indices) {
    if (indices.empty()) {
        return;
    }
    ResultTable& table = m_pLogic->Results();
    SurveySettings settings = m_settings;
    settings.devices = ResurveyDevices(rows, indices, VCADeviceList());
    // The rows asked again start over, queued.
    for (size_t nIndex : indices) {
        const int nRow = static_cast<int>(nIndex);
        table.SetResult(nRow, L"");
        table.SetReason(nRow, ResultReason());
        table.SetTiming(nRow, RowTiming());
        m_pUi->table->RowChanged(nRow);
    }
    m_pResurvey.reset();
    m_pResurveyWindow = std::make_unique<ResurveyWindow>(*this, table, indices);
    m_pResurvey = std::make_unique<SurveyLogic>(*m_pResurveyWindow, settings);
    m_pResurveyWindow->SetResurveyTable(m_pResurvey->Results());
    m_pResurvey->SetLogin(m_strID, m_strPW);
    m_pResurvey->StartSurvey();
    m_bUnexported = true;
    m_bRecoveryStale = true;
    // The rows asked again count as pending from now on.
    UpdateStatus();
}

void CorvaneDlg::ShowDetails(int nRow) {
    if (nRow < 0) {
        nRow = m_pUi->table->CurrentTableRow();
    }
    if (m_pDetails == nullptr) {
        m_pDetails = new RowDetailsDlg(this);
        // The details follow the current row while they are open.
        connect(m_pUi->table->selectionModel(), &QItemSelectionModel::currentRowChanged, m_pDetails,
                [this] {
                    if (m_pDetails->isVisible()) {
                        m_pDetails->ShowRow(&m_pLogic->Results(), m_pUi->table->CurrentTableRow());
                    }
                });
    }
    m_pDetails->ShowRow(&m_pLogic->Results(), nRow);
    m_pDetails->show();
    m_pDetails->raise();
}

void CorvaneDlg::OnExport() {
    if (!m_pUi->exportButton->isEnabled()) {
        return;
    }
    m_bExporting = true;
    std::wstring strDir;
    const bool bProgramDir = ProgramDirectory(m_settings, strDir) && IsWritableDirectory(strDir);
    // An installed copy's directory is not the user's to write: the save dialog asks at once.
    bool bWritten = bProgramDir && m_pLogic->Export();
    if (bProgramDir && !bWritten) {
        WarnExportRefused();
    }
    if (!bWritten) {
        QString strName = QFileInfo(ToQString(ReportPath(std::wstring(), UtcNow()))).fileName();
        QString strFolder = QSettings().value(kLastReportFolderKey).toString();
        if (strFolder.isEmpty()) {
            strFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        }
        bWritten = ExportToChosenPlace(QDir(strFolder).filePath(strName));
    }
    m_bUnexported = m_bUnexported && !bWritten;
    m_bExporting = false;
}

bool CorvaneDlg::ExportToChosenPlace(QString strSuggested) {
    for (;;) {
        QString strPath = AskReportFile(strSuggested);
        if (strPath.isEmpty()) {
            return false;
        }
        strPath = WithHtmlSuffix(strPath);
        if (m_pLogic->ExportTo(ToWString(strPath))) {
            QSettings().setValue(kLastReportFolderKey, QFileInfo(strPath).absolutePath());
            return true;
        }
        // Refused: asked again with the name as it was typed.
        WarnExportRefused();
        strSuggested = strPath;
    }
}

void CorvaneDlg::WarnExportRefused() {
    ShowMessage(this,
                L"The report cannot be written there:\n" +
                    ToWString(QString::fromStdString(m_pLogic->ExportError())) +
                    L"\nChoose another place for it.",
                GetAppName(), MessageIcon::Warning);
}

QString CorvaneDlg::AskListFile(const QString& strStart) {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open a device list"), strStart,
                                        QStringLiteral("Device lists (*.txt);;All files (*)"));
}

QString CorvaneDlg::AskReportFile(const QString& strSuggested) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Export to html"), strSuggested,
                                        QStringLiteral("HTML files (*.html);;All files (*)"));
}

bool CorvaneDlg::OpenFolder(const QString& strFolder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(strFolder));
}

void CorvaneDlg::InsertItem(int, const std::wstring&) {
    // The row is in the survey's table already; the view shows the new rows together once the
    // survey has added them all (see StartList), or before a row of them changes.
}

void CorvaneDlg::SetItemText(int nRow, int nColumn, const std::wstring&) {
    if (nColumn == kResultColumn) {
        m_pUi->table->ShowNewRows();
        m_pUi->table->RowChanged(nRow);
    }
}

void CorvaneDlg::RowFinished(int nRow) {
    m_pUi->table->RowChanged(nRow);
    if (m_pDetails != nullptr && m_pDetails->isVisible() && m_pDetails->Row() == nRow) {
        m_pDetails->ShowRow(&m_pLogic->Results(), nRow);
    }
    m_bUnexported = true;
    m_bRecoveryStale = true;
    if (!m_statusTimer.isActive()) {
        m_statusTimer.start();
    }
}

void CorvaneDlg::EnsureVisible(int nRow) {
    m_pUi->table->EnsureRowVisible(nRow);
}

void CorvaneDlg::SetProgressRange(int nUpper) {
    // A bar of range 0 .. 0 stays empty (a QProgressBar would turn into a busy indicator).
    m_nProgressUpper = nUpper;
    m_nProgressPos = 0;
    m_pUi->progress->setRange(0, std::max(nUpper, 1));
    m_pUi->progress->setValue(0);
    m_pUi->progress->setFormat(QStringLiteral("%v / ") + QString::number(nUpper));
    m_pUi->progress->setTextVisible(true);
}

void CorvaneDlg::SetProgressBarColor(uint8_t nRed, uint8_t nGreen, uint8_t nBlue) {
    QPalette palette = m_pUi->progress->palette();
    palette.setColor(QPalette::Highlight, QColor(nRed, nGreen, nBlue));
    m_pUi->progress->setPalette(palette);
}

void CorvaneDlg::SetProgressPos(int nPos) {
    // Positions outside the range are clamped into it, as a Windows progress bar does.
    m_nProgressPos = std::clamp(nPos, 0, m_nProgressUpper);
    m_pProgressPacer->Ask();
}

void CorvaneDlg::EnableExportButton(bool bEnable) {
    m_bExportEnabled = bEnable;
    UpdateActions();
}

bool CorvaneDlg::IsCompletion(MessageIcon icon) const {
    // The survey shows its completion message right after its last row is recorded; the only
    // other message without an icon is an export's.
    const SurveyLogic& running = m_pResurvey != nullptr ? *m_pResurvey : *m_pLogic;
    return icon == MessageIcon::None && !m_bExporting && running.IsComplete();
}

std::wstring CorvaneDlg::CompletionCounts() {
    UpdateRecovery();
    std::wstring strCounts =
        L"\n\n" + ToWString(ClassCountsText(CountClasses(m_pLogic->Results()))) + L".";
    if (m_nRetryRows > 0) {
        strCounts += L"\n\"Retry failed\" asks the " + std::to_wstring(m_nRetryRows) +
                     L" rows without a licence answer again.";
    }
    if (m_nLoginRows > 0) {
        strCounts += L"\n\"Change login...\" asks the " + std::to_wstring(m_nLoginRows) +
                     L" rows whose login was refused again with another login.";
    }
    return strCounts;
}

void CorvaneDlg::ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                                MessageIcon icon) {
    if (icon == MessageIcon::Warning) {
        m_bWarned = true;
    }
    if (IsCompletion(icon)) {
        m_pProgressPacer->Flush();
        UpdateStatus();
        ShowMessage(this, strText + CompletionCounts(), strCaption, icon);
        return;
    }
    size_t nPath = strText.rfind(kExportedPrefix);
    if (!m_bExporting || nPath == std::wstring::npos) {
        ShowMessage(this, strText, strCaption, icon);
        return;
    }
    ShowExported(strText, strCaption, nPath + std::wcslen(kExportedPrefix));
}

void CorvaneDlg::ShowExported(const std::wstring& strText, const std::wstring& strCaption,
                              size_t nPath) {
    // A written report: the box also offers to open the report's folder.
    QMessageBox box(QMessageBox::NoIcon, ToQString(strCaption), ToQString(strText),
                    QMessageBox::NoButton, this);
    // Escape closes it as OK does (a box finds no Escape button among these roles itself).
    box.setEscapeButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    QPushButton* pOpen = box.addButton(QStringLiteral("Open &Folder"), QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() != pOpen) {
        return;
    }
    QString strFolder = QFileInfo(ToQString(strText.substr(nPath))).absolutePath();
    if (!OpenFolder(strFolder)) {
        ShowMessage(this,
                    L"The folder cannot be opened:\n" + ToWString(strFolder) +
                        L"\nNo file manager answered; the report is there.",
                    strCaption, MessageIcon::Warning);
    }
}

void CorvaneDlg::UpdateRecovery() {
    const bool bIdle = m_pLogic->IsComplete() && !IsResurveying();
    if (!bIdle) {
        m_nRetryRows = 0;
        m_nLoginRows = 0;
        return;
    }
    if (!m_bRecoveryStale) {
        return;
    }
    const std::vector<ReportRow> rows = ToReportRows(m_pLogic->Results());
    m_nRetryRows = UnansweredRows(rows).size();
    m_nLoginRows = RowsWithReasons(rows, kLoginReasons).size();
    m_bRecoveryStale = false;
}

void CorvaneDlg::UpdateActions() {
    UpdateRecovery();
    const bool bExport = m_bExportEnabled && m_pLogic->Results().RowCount() > 0;
    m_pUi->exportButton->setEnabled(bExport);
    m_pExportAction->setEnabled(bExport);
    m_pUi->retryButton->setEnabled(m_nRetryRows > 0);
    m_pRetryAction->setEnabled(m_nRetryRows > 0);
    m_pUi->loginButton->setEnabled(m_nLoginRows > 0);
    m_pLoginAction->setEnabled(m_nLoginRows > 0);
    m_pUi->retryButton->setToolTip(
        QStringLiteral("Asks the %1 rows without a licence answer again").arg(m_nRetryRows));
    m_pUi->loginButton->setToolTip(
        QStringLiteral("Asks the %1 rows whose login was refused again, with another login")
            .arg(m_nLoginRows));
}

void CorvaneDlg::UpdateStatus() {
    UpdateActions();
    const ResultTable& table = m_pLogic->Results();
    if (table.RowCount() == 0) {
        m_pUi->statusLine->setText(
            QStringLiteral("No devices: File > Open list... (Ctrl+O) chooses a device list."));
        return;
    }
    QString strStatus = QStringLiteral("%1 devices. ").arg(table.RowCount()) +
                        ClassCountsText(CountClasses(table)) + u'.';
    if (int nShown = m_pUi->table->ShownRowCount(); nShown < table.RowCount()) {
        strStatus += QStringLiteral(" Shown: %1.").arg(nShown);
    }
    m_pUi->statusLine->setText(strStatus);
    m_pUi->statusLine->setToolTip(strStatus);
}

void CorvaneDlg::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CorvaneDlg::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace Corvane
