// The main dialog on a small screen for its scale: run at twice the scale on a 1280 x 800 screen
// and with 144 dpi fonts on it (see CMakeLists.txt), every control lies within the screen's free
// area, the window can be resized and maximised, and the Result column reaches the table's right
// edge; with simulated cameras' rows, in its least size and at 500 x 300, Result stays in sight.

#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QtTest>

#include "dialogfleet.h"
#include "modalwatcher.h"
#include "qtestmain.h"
#include "standindlg.h"
#include "tablecells.h"
#include "testsupport.h"

using namespace Corvane;
using namespace Corvane::Test;

namespace {

/// Generous limit for what a loaded machine does in moments.
constexpr int kPatienceMs = 60000;

}  // namespace

class GeometryTest : public QObject {
    Q_OBJECT

private slots:
    void EveryControlOnTheScreen();
    void ResultStaysInSight();
    void init() { QSettings().clear(); }
};

void GeometryTest::EveryControlOnTheScreen() {
    // The screen of the CTest configuration, which the dialog at its template's size overflows.
    QScreen* pScreen = QGuiApplication::primaryScreen();
    QCOMPARE(pScreen->size() * pScreen->devicePixelRatio(), QSize(1280, 800));
    ScratchDir dir;
    SurveySettings settings;
    settings.strProgramDir = dir.Wide();
    ModalWatcher watcher;
    StandInDlg dialog({"corvane", "id", "pw"}, settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.nListQuestions == 1, kPatienceMs);

    QRect rectAvailable = pScreen->availableGeometry();
    QVERIFY(dialog.maximumSize().width() > rectAvailable.width());
    QVERIFY2(rectAvailable.contains(dialog.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(dialog.frameGeometry().x())
                            .arg(dialog.frameGeometry().y())
                            .arg(dialog.frameGeometry().width())
                            .arg(dialog.frameGeometry().height())));
    for (const char* pszName : {"table", "progress", "exportButton", "closeButton", "filterEdit",
                                "classFilter", "retryButton", "loginButton", "statusLine"}) {
        auto* pControl = dialog.findChild<QWidget*>(QString::fromLatin1(pszName));
        QVERIFY2(pControl != nullptr, pszName);
        QRect rect(pControl->mapToGlobal(QPoint(0, 0)), pControl->size());
        QVERIFY2(dialog.geometry().contains(rect), pszName);
        QVERIFY2(rectAvailable.contains(rect), pszName);
    }
    ResultsView* pTable = Table(dialog);
    int nOthers = 0;
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        nOthers += pTable->columnWidth(nColumn);
    }
    // Maximised, the table takes the room; the Result column reaches its right edge (or beyond,
    // where the table is narrower than the columns' own widths).
    int nTableWidth = pTable->width();
    dialog.showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(pTable->width() > nTableWidth, kPatienceMs);
    QVERIFY(pTable->viewport()->width() > nOthers);
    QVERIFY(pTable->columnViewportPosition(4) + pTable->columnWidth(4) >=
            pTable->viewport()->width());
    auto* pClose = dialog.findChild<QPushButton*>(QStringLiteral("closeButton"));
    QVERIFY(QRect(QPoint(0, 0), dialog.size()).contains(pClose->geometry()));
}

void GeometryTest::ResultStaysInSight() {
    Fleet fleet(12);
    ModalWatcher watcher;
    CorvaneDlg dialog({"corvane", "admin", "admin"}, fleet.Settings());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.boxes.empty() && dialog.Logic().IsComplete(), kPatienceMs);
    ResultsView* pTable = Table(dialog);
    QCOMPARE(ShownCell(*pTable, 0, 0), QStringLiteral("127.0.0.1"));
    const QFontMetrics metrics(pTable->font());
    for (QSize size : {dialog.size(), QSize(500, 300), dialog.minimumSize()}) {
        dialog.resize(size.expandedTo(dialog.minimumSize()));
        // The Result column starts within the view, leaves at least two fifths of it to its
        // text, and reaches its right edge; the address column is about as wide as its text.
        QTRY_COMPARE_WITH_TIMEOUT(pTable->columnViewportPosition(4) + pTable->columnWidth(4),
                                  pTable->viewport()->width(), kPatienceMs);
        const int nResultShown = pTable->viewport()->width() - pTable->columnViewportPosition(4);
        QVERIFY2(nResultShown * 5 >= pTable->viewport()->width() * 2,
                 qPrintable(QStringLiteral("%1 of %2 at %3x%4")
                                .arg(nResultShown)
                                .arg(pTable->viewport()->width())
                                .arg(dialog.width())
                                .arg(dialog.height())));
        QVERIFY(pTable->columnWidth(0) <=
                metrics.horizontalAdvance(QStringLiteral("127.0.0.1")) + 40);
        QVERIFY(pTable->horizontalScrollBar()->maximum() == 0);
    }
}

int main(int argc, char** argv) {
    return Corvane::Test::RunQtTest<GeometryTest>(argc, argv);
}
#include "geometry_test.moc"
