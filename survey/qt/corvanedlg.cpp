#include "corvanedlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <algorithm>

#include "dialogsupport.h"
#include "logindlg.h"
#include "repaintpacer.h"
#include "ui_corvanedlg.h"

namespace Corvane {
namespace {

/// While results pour in, the dialog is repainted about this often.
constexpr std::chrono::milliseconds kRepaintInterval{40};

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
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_pUi(std::make_unique<Ui::CorvaneDlg>()),
      m_arguments(std::move(arguments)),
      m_logic(*this, std::move(settings)) {
    m_pUi->setupUi(this);
    ApplyDialogTemplate(*this);
    new RepaintPacer(*this, kRepaintInterval);  // owned by the dialog
    setWindowIcon(QIcon(QStringLiteral(":/corvane/corvane.png")));
    connect(m_pUi->closeButton, &QPushButton::clicked, this, &CorvaneDlg::reject);
    connect(m_pUi->exportButton, &QPushButton::clicked, this, [this] { m_logic.Export(); });
    // Once it runs, the dialog logs in and starts the survey.
    PostDialogCall([this] { OnVcaStart(); });
}

CorvaneDlg::~CorvaneDlg() {
    m_logic.Teardown();
}

void CorvaneDlg::reject() {
    m_logic.Teardown();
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
    m_logic.SetLogin(strID, strPW);
    m_logic.StartSurvey();
}

void CorvaneDlg::InsertItem(int nRow, const std::wstring& strText) {
    m_pUi->table->InsertRow(nRow, ToQString(strText));
}

void CorvaneDlg::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    m_pUi->table->SetCellText(nRow, nColumn, ToQString(strText));
}

void CorvaneDlg::EnsureVisible(int nRow) {
    m_pUi->table->EnsureRowVisible(nRow);
}

void CorvaneDlg::SetProgressRange(int nUpper) {
    // A bar of range 0 .. 0 stays empty (a QProgressBar would turn into a busy indicator).
    m_nProgressUpper = nUpper;
    m_pUi->progress->setRange(0, std::max(nUpper, 1));
    m_pUi->progress->setValue(0);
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
    ShowMessage(this, strText, strCaption, icon);
}

void CorvaneDlg::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CorvaneDlg::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace Corvane
