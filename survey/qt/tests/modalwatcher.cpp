// The tests' player of modal windows: message boxes recorded and answered, login dialogs driven.

#include "modalwatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include "logindlg.h"

namespace Corvane::Test {

ModalWatcher::ModalWatcher() {
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::Poll);
    m_timer.start(5);
}

void ModalWatcher::Poll() {
    LoginDlg* pLogin = nullptr;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (!pWidget->isVisible()) {
            continue;
        }
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget)) {
            QStringList buttons;
            QAbstractButton* pPress = pBox->buttons().constFirst();
            for (QAbstractButton* pButton : pBox->buttons()) {
                buttons.append(pButton->text());
                if (!strPress.isEmpty() && QString(pButton->text()).remove(u'&') == strPress) {
                    pPress = pButton;
                }
            }
            QString strCheckBox =
                pBox->checkBox() != nullptr ? pBox->checkBox()->text() : QString();
            if (bTick && pBox->checkBox() != nullptr) {
                pBox->checkBox()->setChecked(true);
            }
            boxes.push_back(
                {pBox->text(), pBox->windowTitle(), pBox->icon(), buttons, strCheckBox, {}});
            if (bEscape) {
                QTest::keyClick(pBox, Qt::Key_Escape);
                if (pBox->clickedButton() != nullptr) {
                    boxes.back().strEscaped = pBox->clickedButton()->text();
                    return;
                }
            }
            pPress->click();
            return;
        }
        if (auto* pFound = qobject_cast<LoginDlg*>(pWidget)) {
            pLogin = pFound;
        }
    }
    if (pLogin == nullptr) {
        return;
    }
    if (!pLogin->property("seenByWatcher").toBool()) {
        pLogin->setProperty("seenByWatcher", true);
        ++nLoginsSeen;
    }
    if (loginSteps.empty() || m_bStepRunning) {
        return;
    }
    // The step may open a modal loop; run it from a timer of its own so that this one keeps
    // answering message boxes meanwhile.
    m_bStepRunning = true;
    QTimer::singleShot(0, pLogin, [this, pLogin, fnStep = std::move(loginSteps.front())] {
        fnStep(*pLogin);
        m_bStepRunning = false;
    });
    loginSteps.pop_front();
}

}  // namespace Corvane::Test
