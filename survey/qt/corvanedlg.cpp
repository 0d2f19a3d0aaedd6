// The main dialog "VCA License": the results table, the progress bar and the buttons over the
// survey logic.

#include "corvanedlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cwchar>

#include "dialogsupport.h"
#include "formats/html.h"
#include "logindlg.h"
#include "programdir.h"
#include "repaintpacer.h"
#include "rowclass.h"
#include "ui_corvanedlg.h"

namespace Corvane {
namespace {

/// While results pour in, the dialog is repainted about this often.
constexpr std::chrono::milliseconds kRepaintInterval{100};

/// What the message of a written report says before the report's path.
constexpr const wchar_t* kExportedPrefix = L"(Path : ";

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

bool HasDefaultButton(const QWidget& dialog) {
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    return std::any_of(buttons.begin(), buttons.end(),
                       [](const QPushButton* pButton) { return pButton->isDefault(); });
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
      m_pLogic(std::make_unique<SurveyLogic>(*this, m_settings)) {
    m_pUi->setupUi(this);
    ApplyResizableTemplate(*this, screen()->availableGeometry().size() - FrameAllowance(*this));
    new RepaintPacer(*this, kRepaintInterval);  // owned by the dialog
    setWindowIcon(QIcon(QStringLiteral(":/corvane/corvane.png")));
    connect(m_pUi->closeButton, &QPushButton::clicked, this, &CorvaneDlg::reject);
    connect(m_pUi->exportButton, &QPushButton::clicked, this, &CorvaneDlg::OnExport);
    // Once it runs, the dialog logs in and starts the survey.
    PostDialogCall([this] { OnVcaStart(); });
}

CorvaneDlg::~CorvaneDlg() {
    m_pLogic->Teardown();
}

void CorvaneDlg::reject() {
    m_pLogic->Teardown();
    done(QDialog::Accepted);
}

void CorvaneDlg::keyPressEvent(QKeyEvent* pEvent) {
    // Enter where no button takes it ends the dialog like a dialog's own OK does.
    bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    if (bEnter && pEvent->modifiers() == Qt::NoModifier && !HasDefaultButton(*this)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CorvaneDlg::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    LayOutAnchored(*this);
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

bool CorvaneDlg::TakeLogin(std::wstring& strID, std::wstring& strPW) {
    strID = m_arguments.size() > 1 ? ToWString(m_arguments[1]) : std::wstring();
    strPW = m_arguments.size() > 2 ? ToWString(m_arguments[2]) : std::wstring();
    if (!strID.empty() && !strPW.empty()) {
        return true;
    }
    LoginDlg login(this);
    if (login.exec() != QDialog::Accepted) {
        return false;
    }
    strID = login.GetID();
    strPW = login.GetPW();
    return true;
}

void CorvaneDlg::OnVcaStart() {
    std::wstring strID;
    std::wstring strPW;
    if (!TakeLogin(strID, strPW)) {
        return;
    }
    m_bWarned = false;
    m_pLogic->SetLogin(strID, strPW);
    while (!m_pLogic->StartSurvey() && m_bWarned) {
        // The list could not be opened: another one may be chosen. Nothing had started, so a
        // new survey can take the place of the old one.
        QString strList = AskListFile();
        if (strList.isEmpty()) {
            return;
        }
        m_settings.strListFile = ToWString(strList);
        m_pLogic = std::make_unique<SurveyLogic>(*this, m_settings);
        m_pLogic->SetLogin(strID, strPW);
        m_bWarned = false;
    }
}

void CorvaneDlg::OnExport() {
    m_bExporting = true;
    bool bWritten = m_pLogic->Export();
    while (!bWritten) {
        QString strReason = QString::fromStdString(m_pLogic->ExportError());
        ShowMessage(this,
                    L"The report cannot be written there:\n" + ToWString(strReason) +
                        L"\nChoose another place for it.",
                    GetAppName(), MessageIcon::Warning);
        QString strName = QFileInfo(ToQString(ReportPath(std::wstring(), UtcNow()))).fileName();
        QString strFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QString strPath = AskReportFile(QDir(strFolder).filePath(strName));
        if (strPath.isEmpty()) {
            break;
        }
        bWritten = m_pLogic->ExportTo(ToWString(strPath));
    }
    m_bExporting = false;
}

QString CorvaneDlg::AskListFile() {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open a device list"), QString(),
                                        QStringLiteral("Device lists (*.txt);;All files (*)"));
}

QString CorvaneDlg::AskReportFile(const QString& strSuggested) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Export to html"), strSuggested,
                                        QStringLiteral("HTML files (*.html);;All files (*)"));
}

void CorvaneDlg::OpenFolder(const QString& strFolder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(strFolder));
}

void CorvaneDlg::InsertItem(int nRow, const std::wstring& strText) {
    int nInserted = m_pUi->table->InsertRow(nRow, ToQString(strText));
    m_pUi->table->SetRowClass(
        nInserted, RowClass::Pending,
        RowToolTip(RowClass::Pending, QString::fromStdString(ReasonText({}))));
}

void CorvaneDlg::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    m_pUi->table->SetCellText(nRow, nColumn, ToQString(strText));
    if (nColumn == kResultColumn && strText == kWaiting) {
        m_pUi->table->SetRowClass(nRow, RowClass::Pending,
                                  RowToolTip(RowClass::Pending, QStringLiteral("being asked")));
    }
}

void CorvaneDlg::RowFinished(int nRow) {
    const ResultTable& results = m_pLogic->Results();
    if (nRow < 0 || nRow >= results.RowCount()) {
        return;
    }
    const ResultReason reason = results.GetReason(nRow);
    const RowClass rowClass = ClassifyRow(results.Rows()[nRow][kResultColumn], reason.reason);
    m_pUi->table->SetRowClass(nRow, rowClass,
                              RowToolTip(rowClass, QString::fromStdString(ReasonText(reason))));
}

void CorvaneDlg::EnsureVisible(int nRow) {
    m_pUi->table->EnsureRowVisible(nRow);
}

void CorvaneDlg::SetProgressRange(int nUpper) {
    // A bar of range 0 .. 0 stays empty (a QProgressBar would turn into a busy indicator).
    m_nProgressUpper = nUpper;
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
    m_pUi->progress->setValue(std::clamp(nPos, 0, m_nProgressUpper));
}

void CorvaneDlg::EnableExportButton(bool bEnable) {
    m_pUi->exportButton->setEnabled(bEnable);
}

void CorvaneDlg::ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                                MessageIcon icon) {
    if (icon == MessageIcon::Warning) {
        m_bWarned = true;
    }
    size_t nPath = strText.rfind(kExportedPrefix);
    if (!m_bExporting || nPath == std::wstring::npos) {
        ShowMessage(this, strText, strCaption, icon);
        return;
    }
    // A written report: the box also offers to open the report's folder.
    QMessageBox box(QMessageBox::NoIcon, ToQString(strCaption), ToQString(strText),
                    QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* pOpen = box.addButton(QStringLiteral("Open &Folder"), QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() == pOpen) {
        std::wstring strPath = strText.substr(nPath + std::wcslen(kExportedPrefix));
        OpenFolder(QFileInfo(ToQString(strPath)).absolutePath());
    }
}

void CorvaneDlg::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CorvaneDlg::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace Corvane
