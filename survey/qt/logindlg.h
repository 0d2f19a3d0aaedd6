#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Corvane {

namespace Ui {
class LoginDlg;
}

/// The "Login" dialog: asks for the ID and the password that every camera query uses. Apply (the
/// default button, so also Enter) ends it with the accepted result only when both fields hold
/// text without control characters; otherwise it says so (a warning for control characters) and
/// stays open with what was typed. Cancel, Escape and the close box end it with the rejected
/// result.
class LoginDlg : public QDialog {
    Q_OBJECT

public:
    explicit LoginDlg(QWidget* pParent = nullptr);
    ~LoginDlg() override;

    /// The ID that was applied; empty before.
    const std::wstring& GetID() const { return m_strID; }
    /// The password that was applied; empty before.
    const std::wstring& GetPW() const { return m_strPW; }

private:
    void OnApply();

    std::unique_ptr<Ui::LoginDlg> m_pUi;
    std::wstring m_strID;
    std::wstring m_strPW;
};

}  // namespace Corvane
