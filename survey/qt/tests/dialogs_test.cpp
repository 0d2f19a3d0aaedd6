// The dialogs as their templates describe them (controls, ids, texts, tab order, default button,
// sizes in dialog units, the table's columns and style), the main dialog's resizing, keyboard
// and cell display, the login dialog's rules, and the window operations that the survey relies
// on.

#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

#include "corvanedlg.h"
#include "dialogsupport.h"
#include "logindlg.h"
#include "modalwatcher.h"
#include "qtestmain.h"
#include "repaintpacer.h"
#include "resultsview.h"
#include "rowclass.h"
#include "standindlg.h"
#include "testsupport.h"

using namespace Corvane;
using namespace Corvane::Test;

namespace {

/// Generous limit for what a loaded machine does in moments.
constexpr int kPatienceMs = 60000;

/// A control of a template: object name, control id (0: none), text, rectangle in dialog units.
struct TemplateControl {
    const char* pszName;
    int nId;
    const char* pszText;
    QRect rectUnits;
};

const TemplateControl kMainControls[] = {
    {"closeButton", 2, "Close", QRect(536, 308, 50, 14)},
    {"table", 1000, "", QRect(7, 7, 579, 277)},
    {"progress", 1001, "", QRect(7, 289, 579, 14)},
    {"exportButton", 3, "Export to html", QRect(430, 308, 87, 14)},
};

const TemplateControl kLoginControls[] = {
    {"applyButton", 1003, "Apply", QRect(7, 74, 50, 14)},
    {"cancelButton", 2, "Cancel", QRect(66, 74, 50, 14)},
    {"idLabel", 0, "ID :", QRect(7, 23, 13, 8)},
    {"pwLabel", 0, "PW :", QRect(7, 45, 16, 8)},
    {"idEdit", 1004, "", QRect(34, 20, 77, 14)},
    {"pwEdit", 1005, "", QRect(34, 42, 77, 14)},
};

/// Dialog units to pixels, rounded half up: x and widths by base width / 4, y and heights by
/// base height / 8.
int Scale(int nUnits, int nBase, int nDivisor) {
    return (nUnits * nBase * 2 + nDivisor) / (2 * nDivisor);
}

QString ControlText(const QWidget& control) {
    if (auto* pButton = qobject_cast<const QAbstractButton*>(&control)) {
        return QString(pButton->text()).remove(u'&');  // the text as shown, without mnemonics
    }
    if (auto* pLabel = qobject_cast<const QLabel*>(&control)) {
        return pLabel->text();
    }
    if (auto* pEdit = qobject_cast<const QLineEdit*>(&control)) {
        return pEdit->text();
    }
    return QString();
}

/// Verifies a dialog against its template: a fixed one has the template's size, a resizable one
/// can be resized beyond it and lays its controls out as the template does at that size.
template <size_t N>
void VerifyTemplate(QWidget& dialog, const QSize& sizeUnits, const TemplateControl (&controls)[N],
                    bool bFixed) {
    QSize base = DialogBaseUnits(dialog.font());
    QVERIFY(base.width() > 0 && base.height() > 0);
    QSize size(Scale(sizeUnits.width(), base.width(), 4),
               Scale(sizeUnits.height(), base.height(), 8));
    if (bFixed) {
        QCOMPARE(dialog.minimumSize(), size);
        QCOMPARE(dialog.maximumSize(), size);
    } else {
        QVERIFY(dialog.minimumWidth() < size.width() && dialog.minimumHeight() < size.height());
        QVERIFY(dialog.maximumWidth() > size.width() && dialog.maximumHeight() > size.height());
        dialog.resize(size);
    }
    QCOMPARE(dialog.size(), size);
    for (const TemplateControl& control : controls) {
        auto* pControl = dialog.findChild<QWidget*>(QString::fromLatin1(control.pszName));
        QVERIFY2(pControl != nullptr, control.pszName);
        QCOMPARE(pControl->property("controlId").toInt(), control.nId);
        QCOMPARE(ControlText(*pControl), QString::fromLatin1(control.pszText));
        QRect rect(Scale(control.rectUnits.x(), base.width(), 4),
                   Scale(control.rectUnits.y(), base.height(), 8),
                   Scale(control.rectUnits.width(), base.width(), 4),
                   Scale(control.rectUnits.height(), base.height(), 8));
        QCOMPARE(pControl->geometry(), rect);
    }
}

/// The object names of the widgets that Tab visits from the focused one, the focused one first.
QStringList TabWalk(QWidget& dialog, int nSteps) {
    QStringList names;
    for (int i = 0; i < nSteps; ++i) {
        names.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                 : QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    Q_UNUSED(dialog);
    return names;
}

/// A widget that counts its paints and remembers the value it showed last.
class PaintCounter : public QWidget {
public:
    int nPaints = 0;
    int nValue = 0;
    int nShown = -1;

protected:
    void paintEvent(QPaintEvent*) override {
        ++nPaints;
        nShown = nValue;
    }
};

/// A main dialog whose survey cannot start (its program directory has no list).
/// The start has given up once the warning is shown and no other list was chosen.
struct IdleMainDialog {
    IdleMainDialog() : dialog({"corvane", "id", "pw"}, Settings(dir)) {
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(watcher.boxes.size() == 1 && dialog.nListQuestions == 1,
                                 kPatienceMs);
    }
    static SurveySettings Settings(const ScratchDir& dir) {
        SurveySettings settings;
        settings.strProgramDir = dir.Wide();
        return settings;
    }
    ScratchDir dir;
    ModalWatcher watcher;
    StandInDlg dialog;
};

/// A table of 200 rows in the idle main dialog.
struct FilledTable {
    FilledTable() : pTable(idle.dialog.findChild<ResultsView*>(QStringLiteral("table"))) {
        for (int i = 0; i < 200; ++i) {
            static_cast<SurveyWindow&>(idle.dialog).InsertItem(i, std::to_wstring(i));
        }
    }
    bool RowVisible(int nRow) const {
        return pTable->viewport()->rect().contains(pTable->visualItemRect(pTable->item(nRow, 0)));
    }
    IdleMainDialog idle;
    ResultsView* pTable;
};

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void WindowsRoundingOfDialogUnits_data();
    void WindowsRoundingOfDialogUnits();
    void MainDialogFollowsItsTemplate();
    void LoginDialogFollowsItsTemplate();
    void LoginApply_data();
    void LoginApply();
    void LoginEndsWithoutOk_data();
    void LoginEndsWithoutOk();
    void TableOperations();
    void ProgressStaysWithinItsRange();
    void MainDialogGrowsWithItsWindow();
    void KeyboardReachesEveryControl();
    void CellsShowTheirTextOnOneLine_data();
    void CellsShowTheirTextOnOneLine();
    void CutCellShowsItsWholeTextAsTooltip();
    void CopiesACellOrARow();
    void RowClassOfEachOutcome_data();
    void RowClassOfEachOutcome();
    void ClassIconsFollowThePalette();
    void FollowsTheNewestRowOnlyAtTheEnd();
    void RepaintPacerPaintsABurstTogether();
};

void DialogsTest::WindowsRoundingOfDialogUnits_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("nNumerator");
    QTest::addColumn<int>("nDenominator");
    QTest::addColumn<int>("nExpected");
    QTest::newRow("exact") << 8 << 7 << 4 << 14;
    QTest::newRow("half rounds up") << 430 << 7 << 4 << 753;
    QTest::newRow("below half") << 7 << 7 << 4 << 12;
    QTest::newRow("above half") << 329 << 14 << 8 << 576;
    QTest::newRow("negative half rounds away from zero") << -2 << 3 << 4 << -2;
}

void DialogsTest::WindowsRoundingOfDialogUnits() {
    QFETCH(int, n);
    QFETCH(int, nNumerator);
    QFETCH(int, nDenominator);
    QFETCH(int, nExpected);
    QCOMPARE(MulDiv(n, nNumerator, nDenominator), nExpected);
}

void DialogsTest::MainDialogFollowsItsTemplate() {
    IdleMainDialog idle;
    CorvaneDlg& dialog = idle.dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("VCA License"));
    QVERIFY(!dialog.windowIcon().isNull());
    VerifyTemplate(dialog, QSize(593, 329), kMainControls, false);
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
    QCOMPARE(TabWalk(dialog, 4),
             QStringList({"closeButton", "table", "exportButton", "closeButton"}));

    auto* pTable = dialog.findChild<QTableWidget*>(QStringLiteral("table"));
    const QStringList headings{"IP", "Port", "Mac", "USN", "Result"};
    const int widths[] = {180, 80, 180, 140, 280};
    QCOMPARE(pTable->columnCount(), 5);
    for (int nColumn = 0; nColumn < 5; ++nColumn) {
        QTableWidgetItem* pHeading = pTable->horizontalHeaderItem(nColumn);
        QCOMPARE(pHeading->text(), headings[nColumn]);
        QCOMPARE(pHeading->textAlignment(), static_cast<int>(Qt::AlignCenter));
        if (nColumn < 4) {
            QCOMPARE(pTable->columnWidth(nColumn), widths[nColumn]);
        }
    }
    // The Result column takes what the others leave of the table's width.
    QVERIFY(pTable->columnWidth(4) >= widths[4]);
    QCOMPARE(pTable->columnViewportPosition(4) + pTable->columnWidth(4),
             pTable->viewport()->width());
    QCOMPARE(pTable->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(pTable->horizontalHeader()->sectionsMovable());
    QVERIFY(pTable->showGrid());
    QVERIFY(!pTable->verticalHeader()->isVisible());
    QCOMPARE(pTable->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void DialogsTest::LoginDialogFollowsItsTemplate() {
    LoginDlg login;
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login, kPatienceMs));
    QCOMPARE(login.windowTitle(), QStringLiteral("Login"));
    VerifyTemplate(login, QSize(123, 95), kLoginControls, true);
    QVERIFY(login.findChild<QPushButton*>(QStringLiteral("applyButton"))->isDefault());
    QCOMPARE(login.findChild<QLineEdit*>(QStringLiteral("pwEdit"))->echoMode(),
             QLineEdit::Password);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, kPatienceMs);
    QCOMPARE(TabWalk(login, 5),
             QStringList({"idEdit", "pwEdit", "applyButton", "cancelButton", "idEdit"}));
}

void DialogsTest::LoginApply_data() {
    QTest::addColumn<QString>("strID");
    QTest::addColumn<QString>("strPW");
    QTest::addColumn<bool>("bEnter");
    QTest::addColumn<bool>("bAccepted");
    QTest::newRow("both filled") << "admin"
                                 << "secret" << false << true;
    QTest::newRow("both filled, Enter") << "admin"
                                        << "secret" << true << true;
    QTest::newRow("spaces count as text") << " "
                                          << " " << false << true;
    QTest::newRow("password empty") << "admin"
                                    << "" << false << false;
    QTest::newRow("password empty, Enter") << "admin"
                                           << "" << true << false;
    QTest::newRow("ID empty") << ""
                              << "secret" << false << false;
    QTest::newRow("both empty") << ""
                                << "" << false << false;
}

void DialogsTest::LoginApply() {
    QFETCH(QString, strID);
    QFETCH(QString, strPW);
    QFETCH(bool, bEnter);
    QFETCH(bool, bAccepted);
    ModalWatcher watcher;
    LoginDlg login;
    login.show();
    auto* pID = login.findChild<QLineEdit*>(QStringLiteral("idEdit"));
    auto* pPW = login.findChild<QLineEdit*>(QStringLiteral("pwEdit"));
    QTest::keyClicks(pID, strID);
    QTest::keyClicks(pPW, strPW);
    if (bEnter) {
        QTest::keyClick(pPW, Qt::Key_Return);
    } else {
        QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("applyButton")),
                          Qt::LeftButton);
    }
    if (bAccepted) {
        QVERIFY(watcher.boxes.empty());
        QCOMPARE(login.result(), static_cast<int>(QDialog::Accepted));
        QVERIFY(!login.isVisible());
        QCOMPARE(login.GetID(), strID.toStdWString());
        QCOMPARE(login.GetPW(), strPW.toStdWString());
        return;
    }
    QCOMPARE(watcher.boxes.size(), size_t{1});
    QCOMPARE(watcher.boxes[0].strText, QStringLiteral("Plerase insert identify and password!"));
    QCOMPARE(watcher.boxes[0].strCaption, QCoreApplication::applicationName());
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(watcher.boxes[0].buttons, QStringList{"OK"});
    QVERIFY(login.isVisible());
    QCOMPARE(pID->text(), strID);
    QCOMPARE(pPW->text(), strPW);
}

void DialogsTest::LoginEndsWithoutOk_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Cancel") << QStringLiteral("cancel");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("close box") << QStringLiteral("closebox");
}

void DialogsTest::LoginEndsWithoutOk() {
    QFETCH(QString, way);
    LoginDlg login;
    login.show();
    QTest::keyClicks(login.findChild<QLineEdit*>(QStringLiteral("idEdit")), "admin");
    QTest::keyClicks(login.findChild<QLineEdit*>(QStringLiteral("pwEdit")), "admin");
    if (way == "cancel") {
        QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("cancelButton")),
                          Qt::LeftButton);
    } else if (way == "escape") {
        QTest::keyClick(&login, Qt::Key_Escape);
    } else {
        login.close();
    }
    QVERIFY(!login.isVisible());
    QCOMPARE(login.result(), static_cast<int>(QDialog::Rejected));
}

void DialogsTest::TableOperations() {
    IdleMainDialog idle;
    SurveyWindow& window = idle.dialog;
    auto* pTable = idle.dialog.findChild<QTableWidget*>(QStringLiteral("table"));
    // A cell's text as the table shows it; empty for a cell that does not exist.
    auto cell = [pTable](int nRow, int nColumn) {
        QTableWidgetItem* pItem = pTable->item(nRow, nColumn);
        return pItem != nullptr ? pItem->text() : QString();
    };
    window.InsertItem(0, L"a");
    window.InsertItem(5, L"b");  // beyond the end: appended
    window.InsertItem(0, L"c");
    QCOMPARE(pTable->rowCount(), 3);
    QCOMPARE(cell(0, 0), QStringLiteral("c"));
    QCOMPARE(cell(2, 0), QStringLiteral("b"));
    QCOMPARE(cell(1, 4), QString());
    window.SetItemText(1, 4, L"VCA-ÉTÉ");
    window.SetItemText(-1, 4, L"x");
    window.SetItemText(3, 4, L"x");
    window.SetItemText(0, 5, L"x");
    QCOMPARE(cell(1, 4), QStringLiteral("VCA-ÉTÉ"));
    QCOMPARE(cell(0, 4), QString());
    QCOMPARE(cell(2, 4), QString());
    QCOMPARE(pTable->rowCount(), 3);
    QCOMPARE(pTable->columnCount(), 5);
    QCOMPARE(pTable->item(1, 4)->textAlignment(), static_cast<int>(Qt::AlignCenter));
    QVERIFY(!(pTable->item(1, 4)->flags() & Qt::ItemIsEditable));

    // Making the last of many rows visible scrolls down to it; an index of -1 does nothing.
    for (int i = 0; i < 200; ++i) {
        window.InsertItem(pTable->rowCount(), std::to_wstring(i));
    }
    window.EnsureVisible(-1);
    QCOMPARE(pTable->verticalScrollBar()->value(), 0);
    window.EnsureVisible(pTable->rowCount() - 1);
    QRect last = pTable->visualItemRect(pTable->item(pTable->rowCount() - 1, 0));
    QVERIFY(pTable->viewport()->rect().contains(last));
}

void DialogsTest::ProgressStaysWithinItsRange() {
    IdleMainDialog idle;
    SurveyWindow& window = idle.dialog;
    auto* pProgress = idle.dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    window.SetProgressRange(3);
    window.SetProgressPos(2);
    QCOMPARE(pProgress->value(), 2);
    window.SetProgressPos(7);
    QCOMPARE(pProgress->value(), 3);
    // A range of 0 .. 0 (a device count that wrapped to 0) keeps an empty bar, not a busy one.
    window.SetProgressRange(0);
    window.SetProgressPos(5);
    QVERIFY(pProgress->maximum() > pProgress->minimum());
    QCOMPARE(pProgress->value(), 0);
    QCOMPARE(pProgress->text(), QStringLiteral("0 / 0"));
}

void DialogsTest::MainDialogGrowsWithItsWindow() {
    IdleMainDialog idle;
    CorvaneDlg& dialog = idle.dialog;
    auto* pTable = dialog.findChild<QTableWidget*>(QStringLiteral("table"));
    auto* pClose = dialog.findChild<QPushButton*>(QStringLiteral("closeButton"));
    auto* pProgress = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    // The template's size shows the controls' distances to the right and bottom edges.
    QSize base = DialogBaseUnits(dialog.font());
    dialog.resize(Scale(593, base.width(), 4), Scale(329, base.height(), 8));
    auto distances = [&dialog](const QWidget* pControl) {
        QRect rect = pControl->geometry();
        return QPoint(dialog.width() - rect.right(), dialog.height() - rect.bottom());
    };
    QPoint tableDistances = distances(pTable);
    QPoint progressDistances = distances(pProgress);
    QPoint closeDistances = distances(pClose);
    QRect rectTable = pTable->geometry();
    QSize sizeTemplate = dialog.size();
    for (QSize size : {QSize(1400, 900), sizeTemplate, dialog.minimumSize()}) {
        dialog.resize(size);
        QCOMPARE(dialog.size(), size);
        // The table grows with the window, the bar with its width; the buttons stay at the
        // bottom right, below the bar; the Result column reaches the table's right edge.
        QCOMPARE(pTable->pos(), rectTable.topLeft());
        QCOMPARE(distances(pTable), tableDistances);
        QCOMPARE(distances(pProgress), progressDistances);
        QCOMPARE(distances(pClose), closeDistances);
        QVERIFY(pTable->geometry().bottom() < pProgress->y());
        QVERIFY(pProgress->geometry().bottom() < pClose->y());
        // Where the other columns leave no room, the Result column keeps its own width and
        // the table scrolls sideways.
        if (pTable->columnViewportPosition(4) + 280 <= pTable->viewport()->width()) {
            QCOMPARE(pTable->columnViewportPosition(4) + pTable->columnWidth(4),
                     pTable->viewport()->width());
        } else {
            QVERIFY(pTable->columnWidth(4) >= 280);
        }
    }
}

void DialogsTest::KeyboardReachesEveryControl() {
    FilledTable filled;
    CorvaneDlg& dialog = filled.idle.dialog;
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
    // Tab leaves a table with a current cell, forwards and backwards.
    filled.pTable->setCurrentCell(3, 1);
    dialog.findChild<QPushButton*>(QStringLiteral("closeButton"))->setFocus();
    QCOMPARE(TabWalk(dialog, 4),
             QStringList({"closeButton", "table", "exportButton", "closeButton"}));
    filled.pTable->setFocus();
    QTest::keyClick(filled.pTable, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("closeButton"));
    QCOMPARE(filled.pTable->currentRow(), 3);

    // Alt+E exports (into the program's directory, which holds the list-less dialog), Alt+C
    // closes.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(filled.idle.watcher.boxes.size(), size_t{2}, kPatienceMs);
    QVERIFY(filled.idle.watcher.boxes[1].strText.startsWith("Export complete\n"));
    // The box was the active window; the platform here does not hand activation back.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
    // The box was the active window; the platform here does not hand activation back.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, kPatienceMs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kPatienceMs);
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
}

void DialogsTest::CellsShowTheirTextOnOneLine_data() {
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QString>("strShown");
    QTest::newRow("licence with CR LF") << "serial=CVN100012\r\n" << u"serial=CVN100012\u23CE"_qs;
    QTest::newRow("lines inside") << "a\nb\rc\r\n\r\nd" << u"a\u23CEb\u23CEc\u23CE\u23CEd"_qs;
    QTest::newRow("LF CR is two ends") << "a\n\rb" << u"a\u23CE\u23CEb"_qs;
    QTest::newRow("tab") << "a\tb"
                         << "a b";
    QTest::newRow("C0 and DEL") << QString::fromLatin1("\x01x\x1b\x7f", 4)
                                << u"\u2401x\u241B\u2421"_qs;
    QTest::newRow("NUL") << QString(QChar(0)) << u"\u2400"_qs;
    QTest::newRow("C1") << QString::fromLatin1("\x85\x9f") << u"\uFFFD\uFFFD"_qs;
    QTest::newRow("Latin-1 and beyond")
        << u"VCA-\u00C9T\u00C9 \u00A0\u4E2D"_qs << u"VCA-\u00C9T\u00C9 \u00A0\u4E2D"_qs;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("carets") << QString::fromLatin1("\x01x\x1b\x7f\x00\r\n", 7)
                            << u"^Ax^[^?^@\u23CE"_qs;
}

void DialogsTest::CellsShowTheirTextOnOneLine() {
    QFETCH(QString, strText);
    QFETCH(QString, strShown);
    ControlMarks marks = QByteArray(QTest::currentDataTag()) == "carets" ? ControlMarks::Carets
                                                                         : ControlMarks::Pictures;
    QCOMPARE(CellDisplayText(strText, marks), strShown);
    // The table shows the cell so, and keeps its text exactly (the report is made of it).
    IdleMainDialog idle;
    static_cast<SurveyWindow&>(idle.dialog).InsertItem(0, L"192.0.2.1");
    static_cast<SurveyWindow&>(idle.dialog).SetItemText(0, 4, ToWString(strText));
    auto* pTable = idle.dialog.findChild<QTableWidget*>(QStringLiteral("table"));
    QCOMPARE(pTable->item(0, 4)->text(), strText);
    auto* pDelegate = qobject_cast<QStyledItemDelegate*>(pTable->itemDelegate());
    QVERIFY(pDelegate != nullptr);
    // Pictures only where the table's font has them.
    QCOMPARE(pDelegate->displayText(pTable->item(0, 4)->data(Qt::DisplayRole), QLocale()),
             CellDisplayText(strText, ControlMarksFor(pTable->font())));
}

void DialogsTest::CutCellShowsItsWholeTextAsTooltip() {
    IdleMainDialog idle;
    SurveyWindow& window = idle.dialog;
    auto* pTable = idle.dialog.findChild<QTableWidget*>(QStringLiteral("table"));
    const QString strLong = QStringLiteral("VCA-FULL;") + QString(300, u'x') + "\r\n";
    window.InsertItem(0, L"192.0.2.1");
    window.SetItemText(0, 4, ToWString(strLong));
    QVERIFY(QTest::qWaitForWindowExposed(&idle.dialog, kPatienceMs));
    auto tooltipAt = [pTable](int nColumn) {
        QRect rect = pTable->visualRect(pTable->model()->index(0, nColumn));
        QPoint pos = rect.center();
        QHelpEvent event(QEvent::ToolTip, pos, pTable->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(pTable->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A cell that fits has none; one that is cut has its whole text, until the pointer rests
    // on a cell that fits.
    QCOMPARE(tooltipAt(0), QString());
    // The Result cell names its class and reason after the text.
    QCOMPARE(tooltipAt(4), CellDisplayText(strLong, ControlMarksFor(pTable->font())) +
                               "\n\nPending: not yet queried");
    tooltipAt(0);
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), kPatienceMs);
}

void DialogsTest::RowClassOfEachOutcome_data() {
    QTest::addColumn<QString>("strResult");
    QTest::addColumn<int>("nReason");
    QTest::addColumn<int>("nClass");
    auto add = [](const char* pszName, const wchar_t* pszResult, Reason reason, RowClass rowClass) {
        QTest::newRow(pszName) << ToQString(pszResult) << int(reason) << int(rowClass);
    };
    add("queued", L"", Reason::None, RowClass::Pending);
    add("being asked", kWaiting, Reason::None, RowClass::Pending);
    add("interrupted", kNoResponse, Reason::NotSurveyed, RowClass::Pending);
    add("licence", L"VCA-FULL\r\n", Reason::Ok, RowClass::Licensed);
    add("licence beyond the buffer", L"VCA-FULL", Reason::AnswerCut, RowClass::Licensed);
    add("no licence", kNoLicense, Reason::Ok, RowClass::Unlicensed);
    add("password refused", kInvalidLogin, Reason::Ok, RowClass::Login);
    add("Basic withheld", kInvalidLogin, Reason::BasicWithheld, RowClass::Login);
    add("Basic withheld, another text", L"Login not sent", Reason::BasicWithheld, RowClass::Login);
    add("ID with a colon", kInvalidLogin, Reason::BasicColonId, RowClass::Login);
    add("login not convertible", kUnsupportedLogin, Reason::LoginUnsupported, RowClass::Login);
    add("refused", kNoResponse, Reason::ConnectionRefused, RowClass::Failed);
    add("no address", kNoAddress, Reason::NoAddress, RowClass::Failed);
    add("out of descriptors", kNoResponse, Reason::LocalResources, RowClass::Failed);
    add("licence under an error status", L"VCA-FULL", Reason::HttpStatus, RowClass::Failed);
    add("no licence under an error status", kNoLicense, Reason::HttpStatus, RowClass::Failed);
    add("licence cut short", L"VCA-FU", Reason::Truncated, RowClass::Failed);
    add("stalled", kNoLicense, Reason::Stalled, RowClass::Failed);
    add("total time-out", L"VCA", Reason::TotalTimeout, RowClass::Failed);
}

void DialogsTest::RowClassOfEachOutcome() {
    QFETCH(QString, strResult);
    QFETCH(int, nReason);
    QFETCH(int, nClass);
    QCOMPARE(int(ClassifyRow(CellText(ToWString(strResult)), static_cast<Reason>(nReason))),
             nClass);
}

void DialogsTest::ClassIconsFollowThePalette() {
    IdleMainDialog idle;
    SurveyWindow& window = idle.dialog;
    auto* pTable = idle.dialog.findChild<ResultsView*>(QStringLiteral("table"));
    window.InsertItem(0, L"192.0.2.1");
    window.InsertItem(1, L"192.0.2.2");
    pTable->SetRowClass(1, RowClass::Licensed, QStringLiteral("Licensed: answered"));
    // Each class has an icon of its own, and the pending one is drawn in the text's colour.
    QList<QImage> icons;
    for (int nClass = 0; nClass < kRowClassCount; ++nClass) {
        QImage icon =
            RowClassIcon(static_cast<RowClass>(nClass), pTable->palette()).pixmap(16).toImage();
        QVERIFY(!icons.contains(icon));
        icons.append(icon);
    }
    auto image = [&](int nRow) { return pTable->item(nRow, 4)->icon().pixmap(16).toImage(); };
    const QImage pendingLight = image(0);
    const QImage licensedLight = image(1);
    QPalette dark = pTable->palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    pTable->setPalette(dark);
    QVERIFY(image(0) != pendingLight);
    QCOMPARE(image(0), RowClassIcon(RowClass::Pending, dark).pixmap(16).toImage());
    QCOMPARE(image(1), licensedLight);
}

void DialogsTest::CopiesACellOrARow() {
    IdleMainDialog idle;
    SurveyWindow& window = idle.dialog;
    auto* pTable = idle.dialog.findChild<ResultsView*>(QStringLiteral("table"));
    window.InsertItem(0, L"192.0.2.1");
    window.SetItemText(0, 1, L"80");
    window.SetItemText(0, 4, L"VCA\tFULL\r\n");
    pTable->CopyCell(0, 4);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("VCA\tFULL\r\n"));
    pTable->CopyRow(0);
    QCOMPARE(QApplication::clipboard()->text(), u"192.0.2.1\t80\t\t\tVCA FULL\u23CE"_qs);
    // Ctrl+C copies the current row; nothing is copied for cells that do not exist.
    QApplication::clipboard()->clear();
    pTable->setCurrentCell(0, 2);
    QTest::keyClick(pTable, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"192.0.2.1\t80\t\t\tVCA FULL\u23CE"_qs);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    pTable->CopyCell(1, 0);
    pTable->CopyRow(-1);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

void DialogsTest::FollowsTheNewestRowOnlyAtTheEnd() {
    FilledTable filled;
    SurveyWindow& window = filled.idle.dialog;
    QScrollBar* pBar = filled.pTable->verticalScrollBar();
    window.EnsureVisible(120);
    QVERIFY(filled.RowVisible(120));
    // Scrolled away by the user: the view stays where it was.
    pBar->setValue(0);
    QVERIFY(!filled.pTable->IsFollowing());
    window.EnsureVisible(150);
    QCOMPARE(pBar->value(), 0);
    QVERIFY(!filled.RowVisible(150));
    // Back at the end, it follows again.
    pBar->setValue(pBar->maximum());
    QVERIFY(filled.pTable->IsFollowing());
    window.EnsureVisible(10);
    QVERIFY(filled.RowVisible(10));
    // New rows lengthen the range but do not count as scrolling away.
    window.InsertItem(200, L"200");
    window.EnsureVisible(200);
    QVERIFY(filled.RowVisible(200));
}

void DialogsTest::RepaintPacerPaintsABurstTogether() {
    constexpr int kIntervalMs = 40;
    constexpr int kChanges = 100;
    PaintCounter widget;
    widget.resize(100, 100);
    new RepaintPacer(widget, std::chrono::milliseconds(kIntervalMs));
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget, kPatienceMs));
    QTRY_VERIFY_WITH_TIMEOUT(widget.nPaints > 0, kPatienceMs);
    int nBefore = widget.nPaints;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 1; i <= kChanges; ++i) {
        widget.nValue = i;
        widget.update();
        QTest::qWait(2);
    }
    // The last change is shown, although most requests came too soon after a paint. Paints are
    // at least an interval apart, however long the burst took on this machine.
    QTRY_COMPARE_WITH_TIMEOUT(widget.nShown, kChanges, kPatienceMs);
    QVERIFY(widget.nPaints - nBefore <= elapsed.elapsed() / kIntervalMs + 3);
}

int main(int argc, char** argv) {
    return Corvane::Test::RunQtTest<DialogsTest>(argc, argv);
}
#include "dialogs_test.moc"
