// The login dialog refuses an ID or a password with control characters: they would break the
// header lines of every camera request.

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "logindlg.h"
#include "modalwatcher.h"
#include "qtestmain.h"

using namespace Corvane;
using namespace Corvane::Test;

class LoginTest : public QObject {
    Q_OBJECT

private slots:
    void ControlCharactersAreRefused_data();
    void ControlCharactersAreRefused();
};

void LoginTest::ControlCharactersAreRefused_data() {
    QTest::addColumn<QString>("strID");
    QTest::addColumn<QString>("strPW");
    QTest::newRow("CR LF in the ID")
        << QStringLiteral("admin\r\nX-Injected: 1") << QStringLiteral("secret");
    QTest::newRow("tab in the password") << QStringLiteral("admin") << QStringLiteral("se\tcret");
    QTest::newRow("escape in the password")
        << QStringLiteral("admin") << QStringLiteral("secret\x1B");
    QTest::newRow("C1 in the ID") << QString::fromWCharArray(L"adm\u0085in")
                                  << QStringLiteral("secret");
}

void LoginTest::ControlCharactersAreRefused() {
    QFETCH(QString, strID);
    QFETCH(QString, strPW);
    ModalWatcher watcher;
    LoginDlg login;
    login.show();
    auto* pID = login.findChild<QLineEdit*>(QStringLiteral("idEdit"));
    auto* pPW = login.findChild<QLineEdit*>(QStringLiteral("pwEdit"));
    pID->setText(strID);
    pPW->setText(strPW);
    QCOMPARE(pID->text(), strID);
    QCOMPARE(pPW->text(), strPW);
    QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), size_t{1});
    QCOMPARE(watcher.boxes[0].strText,
             QStringLiteral("The ID and the password must not hold control characters."));
    QCOMPARE(watcher.boxes[0].strCaption, QCoreApplication::applicationName());
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
    QVERIFY(login.isVisible());
    QCOMPARE(pID->text(), strID);
    QCOMPARE(pPW->text(), strPW);
}

int main(int argc, char** argv) {
    return Corvane::Test::RunQtTest<LoginTest>(argc, argv);
}
#include "login_test.moc"
