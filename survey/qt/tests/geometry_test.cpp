// The main dialog on a small screen for its scale: run at twice the scale on a 1280 x 800 screen
// and with 144 dpi fonts on it (see CMakeLists.txt), every control lies within the screen's free
// area, the window can be resized and maximised, and the Result column reaches the table's right
// edge.

#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QtTest>

#include "modalwatcher.h"
#include "qtestmain.h"
#include "standindlg.h"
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
    QTRY_VERIFY_WITH_TIMEOUT(watcher.boxes.size() == 1 && dialog.nListQuestions == 1, kPatienceMs);

    QRect rectAvailable = pScreen->availableGeometry();
    QVERIFY(dialog.maximumSize().width() > rectAvailable.width());
    QVERIFY2(rectAvailable.contains(dialog.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(dialog.frameGeometry().x())
                            .arg(dialog.frameGeometry().y())
                            .arg(dialog.frameGeometry().width())
                            .arg(dialog.frameGeometry().height())));
    for (const char* pszName : {"table", "progress", "exportButton", "closeButton"}) {
        auto* pControl = dialog.findChild<QWidget*>(QString::fromLatin1(pszName));
        QVERIFY2(pControl != nullptr, pszName);
        QRect rect(pControl->mapToGlobal(QPoint(0, 0)), pControl->size());
        QVERIFY2(dialog.geometry().contains(rect), pszName);
        QVERIFY2(rectAvailable.contains(rect), pszName);
    }
    auto* pTable = dialog.findChild<QTableWidget*>(QStringLiteral("table"));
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

int main(int argc, char** argv) {
    return Corvane::Test::RunQtTest<GeometryTest>(argc, argv);
}
#include "geometry_test.moc"
