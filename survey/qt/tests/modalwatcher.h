#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

namespace Corvane {
class LoginDlg;
}

namespace Corvane::Test {

/// One message box that a dialog showed.
struct ShownBox {
    QString strText;
    QString strCaption;
    QMessageBox::Icon icon;
    QStringList buttons;  ///< the texts of its buttons
    QString strCheckBox;  ///< the text of its check box; empty without one
    QString strEscaped;   ///< with bEscape: the button that Escape pressed; empty for none
};

/// Plays the user for the modal windows of the dialogs, from a timer on the test's thread (so it
/// also runs inside their modal loops): records every message box and presses a button of it,
/// and hands a shown login dialog to the next queued step.
class ModalWatcher : public QObject {
public:
    ModalWatcher();

    /// The message boxes shown so far, in order.
    std::vector<ShownBox> boxes;
    /// Steps for a shown login dialog, one step each time the watcher finds it shown with no
    /// message box above it.
    std::deque<std::function<void(LoginDlg&)>> loginSteps;
    /// How many times a login dialog was found shown.
    int nLoginsSeen = 0;
    /// The button that a box with it gets pressed (its text without mnemonics); empty, or
    /// a box without it: the box's first button.
    QString strPress;
    /// Ticks a box's check box before pressing its button.
    bool bTick = false;
    /// Answers a box with Escape; its button is pressed only when Escape pressed none.
    bool bEscape = false;

private:
    void Poll();

    QTimer m_timer;
    bool m_bStepRunning = false;
};

}  // namespace Corvane::Test
