// The "Login" dialog that asks for the cameras' ID and password.

#include "logindlg.h"

#include "dialogsupport.h"
#include "login.h"
#include "programdir.h"
#include "ui_logindlg.h"

namespace Corvane {

LoginDlg::LoginDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_pUi(std::make_unique<Ui::LoginDlg>()) {
    m_pUi->setupUi(this);
    ApplyDialogTemplate(*this);
    connect(m_pUi->applyButton, &QPushButton::clicked, this, &LoginDlg::OnApply);
    connect(m_pUi->cancelButton, &QPushButton::clicked, this, &LoginDlg::reject);
    m_pUi->idEdit->setFocus();
}

LoginDlg::~LoginDlg() = default;

void LoginDlg::OnApply() {
    m_strID = ToWString(m_pUi->idEdit->text());
    m_strPW = ToWString(m_pUi->pwEdit->text());
    if (m_strID.empty() || m_strPW.empty()) {
        ShowMessage(this, kLoginMissing, GetAppName(), MessageIcon::None);
        return;
    }
    if (HasControlCharacter(m_strID) || HasControlCharacter(m_strPW)) {
        // They would break the lines of a camera request.
        ShowMessage(this, kLoginControl, GetAppName(), MessageIcon::Warning);
        return;
    }
    accept();
}

}  // namespace Corvane
