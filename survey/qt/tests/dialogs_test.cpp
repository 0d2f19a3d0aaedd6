// The dialogs as their templates describe them (controls, ids, texts, tab order, default button,
// sizes in dialog units, the table's columns and style), the main dialog's resizing and keyboard,
// the login dialog's rules, and the results table over a result table of the test's own: cell
// display, tooltips, classes, column widths, sorting, filtering, navigation, details.

#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStyledItemDelegate>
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
#include "rowdetails.h"
#include "standindlg.h"
#include "tablecells.h"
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

/// Verifies a dialog's template area (the dialog itself, or its client area) against its
/// template: a fixed dialog has the template's size, a resizable one can be resized beyond it
/// and lays its controls out as the template does at that size.
template <size_t N>
void VerifyTemplate(QWidget& dialog, QWidget& area, const QSize& sizeUnits,
                    const TemplateControl (&controls)[N], bool bFixed) {
    QSize base = DialogBaseUnits(area.font());
    QVERIFY(base.width() > 0 && base.height() > 0);
    QSize size(Scale(sizeUnits.width(), base.width(), 4),
               Scale(sizeUnits.height(), base.height(), 8));
    if (bFixed) {
        QCOMPARE(dialog.minimumSize(), size);
        QCOMPARE(dialog.maximumSize(), size);
    } else {
        QVERIFY(area.minimumWidth() < size.width() && area.minimumHeight() < size.height());
        QVERIFY(dialog.maximumWidth() > size.width() && dialog.maximumHeight() > size.height());
        dialog.resize(dialog.size() - area.size() + size);
    }
    QCOMPARE(area.size(), size);
    for (const TemplateControl& control : controls) {
        auto* pControl = area.findChild<QWidget*>(QString::fromLatin1(control.pszName));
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
/// The start has given up once the list chooser was cancelled.
struct IdleMainDialog {
    IdleMainDialog() : dialog({"corvane", "id", "pw"}, Settings(dir)) {
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.nListQuestions == 1, kPatienceMs);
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

/// A main dialog that has surveyed a list of nDevices devices without an address (each "No
/// IP/Port", no camera asked), its completion message shown.
struct SurveyedMainDialog {
    explicit SurveyedMainDialog(int nDevices)
        : dialog({"corvane", "id", "pw"}, Settings(dir, nDevices)) {
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(watcher.boxes.size() == 1 && dialog.Logic().IsComplete() &&
                                     dialog.findChild<QPushButton*>("exportButton")->isEnabled(),
                                 kPatienceMs);
    }
    static SurveySettings Settings(ScratchDir& dir, int nDevices) {
        std::string strList;
        for (int i = 0; i < nDevices; ++i) {
            strList += "||00:11:22:33:44:55|SN" + std::to_string(i) + "|0\n";
        }
        dir.Write("VCAList.txt", strList);
        SurveySettings settings;
        settings.strProgramDir = dir.Wide();
        return settings;
    }
    ScratchDir dir;
    ModalWatcher watcher;
    StandInDlg dialog;
};

/// A results view of its own over a result table of the test's own, shown.
struct StandaloneView {
    StandaloneView() {
        view.SetTable(&table);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.resize(640, 400);
        view.show();
    }
    /// Appends a row and shows it; returns its index.
    int Add(const std::wstring& strIP, const std::wstring& strResult = L"",
            Reason reason = Reason::None, const std::wstring& strPort = L"80",
            const std::wstring& strMac = L"", const std::wstring& strUsn = L"") {
        int nRow = table.AddRow({CellText(strIP), CellText(strPort), CellText(strMac),
                                 CellText(strUsn), CellText(strResult)},
                                {reason, 0, false});
        view.ShowNewRows();
        return nRow;
    }
    /// The view's IP column, top to bottom.
    QStringList Column(int nColumn) const {
        QStringList cells;
        for (int nRow = 0; nRow < ShownRows(view); ++nRow) {
            cells.append(ShownCell(view, nRow, nColumn));
        }
        return cells;
    }
    ResultTable table;
    ResultsView view;
};

/// A table of 200 rows in a view of its own.
struct FilledTable {
    FilledTable() : pTable(&standalone.view) {
        for (int i = 0; i < 200; ++i) {
            standalone.Add(std::to_wstring(i));
        }
        QVERIFY(QTest::qWaitForWindowExposed(pTable, kPatienceMs));
    }
    bool RowVisible(int nRow) const {
        return pTable->viewport()->rect().contains(
            pTable->visualRect(pTable->model()->index(nRow, 0)));
    }
    StandaloneView standalone;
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
    void CallPacerAnswersTheLastAsk();
    void ColumnsFitTheirContents();
    void SortsStablyAndIpsByValue_data();
    void SortsStablyAndIpsByValue();
    void FiltersByTextAndClass();
    void TooltipStaysWithinTheScreen();
    void KeysStartFromTheRowsInSight();
    void DetailsTellTheWholeRow();
    void CountsOfEachClass();

private slots:
    void init() { QSettings().clear(); }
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
    auto* pClient = dialog.findChild<QWidget*>(QStringLiteral("client"));
    VerifyTemplate(dialog, *pClient, QSize(593, 329), kMainControls, false);
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
    // The template's order, then the find bar's controls that can be used (nothing to ask
    // again in an empty table).
    QCOMPARE(TabWalk(dialog, 5),
             QStringList({"closeButton", "table", "filterEdit", "classFilter", "closeButton"}));

    auto* pTable = dialog.findChild<ResultsView*>(QStringLiteral("table"));
    const QStringList headings{"IP", "Port", "Mac", "USN", "Result"};
    QCOMPARE(pTable->model()->columnCount(), 5);
    for (int nColumn = 0; nColumn < 5; ++nColumn) {
        QCOMPARE(pTable->model()->headerData(nColumn, Qt::Horizontal).toString(),
                 headings[nColumn]);
        QCOMPARE(
            pTable->model()->headerData(nColumn, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
            static_cast<int>(Qt::AlignCenter));
    }
    // The Result column takes what the others leave of the table's width.
    QCOMPARE(pTable->columnViewportPosition(4) + pTable->columnWidth(4),
             pTable->viewport()->width());
    QCOMPARE(pTable->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(pTable->horizontalHeader()->sectionsMovable());
    QVERIFY(pTable->showGrid());
    QVERIFY(!pTable->verticalHeader()->isVisible());
    QCOMPARE(pTable->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The find bar's and the menus' additions.
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("classFilter"))->count(),
             static_cast<int>(std::size(kClassFilters)));
    QStringList menus;
    for (QAction* pAction : dialog.findChild<QMenuBar*>(QStringLiteral("menuBar"))->actions()) {
        menus.append(pAction->text());
    }
    QCOMPARE(menus, QStringList({"&File", "&Survey"}));
}

void DialogsTest::LoginDialogFollowsItsTemplate() {
    LoginDlg login;
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login, kPatienceMs));
    QCOMPARE(login.windowTitle(), QStringLiteral("Login"));
    VerifyTemplate(login, login, QSize(123, 95), kLoginControls, true);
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
    StandaloneView standalone;
    const ResultsView& view = standalone.view;
    // Rows appended to the table show once announced; their texts are the table's.
    standalone.table.AddRow({CellText(L"a"), CellText(L"80"), CellText(), CellText(), CellText()},
                            ResultReason());
    QCOMPARE(ShownRows(view), 0);
    standalone.view.ShowNewRows();
    standalone.Add(L"b");
    QCOMPARE(ShownRows(view), 2);
    QCOMPARE(ShownCell(view, 0, 0), QStringLiteral("a"));
    QCOMPARE(ShownCell(view, 1, 0), QStringLiteral("b"));
    QCOMPARE(ShownCell(view, 1, 4), QString());
    standalone.table.SetResult(1, L"VCA-\u00C9T\u00C9");
    standalone.view.RowChanged(1);
    // Rows that are none change nothing.
    standalone.view.RowChanged(-1);
    standalone.view.RowChanged(2);
    QCOMPARE(ShownCell(view, 1, 4), QStringLiteral("VCA-ÉTÉ"));
    QCOMPARE(ShownCell(view, 0, 4), QString());
    QCOMPARE(ShownRows(view), 2);
    QCOMPARE(view.model()->columnCount(), 5);
    QCOMPARE(CellData(view, 1, 4, Qt::TextAlignmentRole).toInt(),
             static_cast<int>(Qt::AlignCenter));
    QVERIFY(!(view.model()->index(1, 4).flags() & Qt::ItemIsEditable));

    // Making the last of many rows visible scrolls down to it; an index of -1 does nothing.
    for (int i = 0; i < 200; ++i) {
        standalone.Add(std::to_wstring(i));
    }
    QVERIFY(QTest::qWaitForWindowExposed(&standalone.view, kPatienceMs));
    standalone.view.EnsureRowVisible(-1);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    standalone.view.EnsureRowVisible(ShownRows(view) - 1);
    QRect last = view.visualRect(view.model()->index(ShownRows(view) - 1, 0));
    QVERIFY(view.viewport()->rect().contains(last));
}

void DialogsTest::ProgressStaysWithinItsRange() {
    IdleMainDialog idle;
    SurveyWindow& window = idle.dialog;
    auto* pProgress = idle.dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    window.SetProgressRange(3);
    window.SetProgressPos(2);
    QCOMPARE(pProgress->value(), 2);
    // Changes that follow at once are shown together, the last one kept.
    window.SetProgressPos(7);
    QTRY_COMPARE_WITH_TIMEOUT(pProgress->value(), 3, kPatienceMs);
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
    auto* pClient = dialog.findChild<QWidget*>(QStringLiteral("client"));
    auto* pTable = dialog.findChild<ResultsView*>(QStringLiteral("table"));
    auto* pClose = dialog.findChild<QPushButton*>(QStringLiteral("closeButton"));
    auto* pProgress = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    // The template's size shows the controls' distances to the client's right and bottom edges.
    QSize base = DialogBaseUnits(dialog.font());
    dialog.resize(dialog.size() - pClient->size() +
                  QSize(Scale(593, base.width(), 4), Scale(329, base.height(), 8)));
    auto distances = [pClient](const QWidget* pControl) {
        QRect rect = pControl->geometry();
        return QPoint(pClient->width() - rect.right(), pClient->height() - rect.bottom());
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
        QCOMPARE(pTable->columnViewportPosition(4) + pTable->columnWidth(4),
                 pTable->viewport()->width());
    }
}

void DialogsTest::KeyboardReachesEveryControl() {
    SurveyedMainDialog surveyed(3);
    CorvaneDlg& dialog = surveyed.dialog;
    auto* pTable = dialog.findChild<ResultsView*>(QStringLiteral("table"));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
    // Tab leaves a table with a current cell, forwards and backwards; "Retry failed" asks the
    // rows without an address again.
    pTable->setCurrentIndex(pTable->model()->index(2, 1));
    dialog.findChild<QPushButton*>(QStringLiteral("closeButton"))->setFocus();
    QCOMPARE(TabWalk(dialog, 7), QStringList({"closeButton", "table", "exportButton", "filterEdit",
                                              "classFilter", "retryButton", "closeButton"}));
    pTable->setFocus();
    QTest::keyClick(pTable, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("closeButton"));
    QCOMPARE(pTable->currentIndex().row(), 2);

    // Alt+E exports (into the program's directory), Alt+C closes, without a question once
    // exported.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(surveyed.watcher.boxes.size(), size_t{2}, kPatienceMs);
    QVERIFY(surveyed.watcher.boxes[1].strText.startsWith("Export complete\n"));
    // The box was the active window; the platform here does not hand activation back.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, kPatienceMs));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, kPatienceMs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kPatienceMs);
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(surveyed.watcher.boxes.size(), size_t{2});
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
    StandaloneView standalone;
    standalone.Add(L"192.0.2.1", ToWString(strText), Reason::Ok);
    const ResultsView& view = standalone.view;
    QCOMPARE(ShownCell(view, 0, 4), strText);
    auto* pDelegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegate());
    QVERIFY(pDelegate != nullptr);
    // Pictures only where the table's font has them.
    QCOMPARE(pDelegate->displayText(CellData(view, 0, 4), QLocale()),
             CellDisplayText(strText, ControlMarksFor(view.font())));
}

void DialogsTest::CutCellShowsItsWholeTextAsTooltip() {
    StandaloneView standalone;
    ResultsView* pTable = &standalone.view;
    const QString strLong = QStringLiteral("VCA-FULL;") + QString(300, u'x') + "\r\n";
    standalone.Add(L"192.0.2.1", ToWString(strLong));
    QVERIFY(QTest::qWaitForWindowExposed(pTable, kPatienceMs));
    auto tooltipAt = [pTable](int nColumn) {
        QRect rect = pTable->visualRect(pTable->model()->index(0, nColumn));
        QPoint pos = rect.center();
        QHelpEvent event(QEvent::ToolTip, pos, pTable->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(pTable->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A cell that fits has none; one that is cut has its whole text, in lines that fit the
    // screen, until the pointer rests on a cell that fits.
    QCOMPARE(tooltipAt(0), QString());
    // The Result cell names its class and reason after the text.
    const QString strTip = tooltipAt(4);
    const QString strReason = QStringLiteral("\n\nPending: not yet queried");
    QVERIFY2(strTip.endsWith(strReason), qPrintable(strTip));
    QCOMPARE(QString(strTip).remove(u'\n').chopped(strReason.size() - 2),
             CellDisplayText(strLong, ControlMarksFor(pTable->font())));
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
    StandaloneView standalone;
    ResultsView* pTable = &standalone.view;
    standalone.Add(L"192.0.2.1");
    standalone.Add(L"192.0.2.2", L"VCA-FULL", Reason::Ok);
    // Each class has an icon of its own, the queued ring one too, and the pending ones are
    // drawn in the text's colour.
    QList<QImage> icons{QueuedRowIcon(pTable->palette()).pixmap(16).toImage()};
    for (int nClass = 0; nClass < kRowClassCount; ++nClass) {
        QImage icon =
            RowClassIcon(static_cast<RowClass>(nClass), pTable->palette()).pixmap(16).toImage();
        QVERIFY(!icons.contains(icon));
        icons.append(icon);
    }
    auto image = [&](int nRow) {
        return CellData(*pTable, nRow, 4, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    };
    const QImage queuedLight = image(0);
    const QImage licensedLight = image(1);
    const QColor tintLight = CellData(*pTable, 1, 0, Qt::BackgroundRole).value<QColor>();
    QPalette dark = pTable->palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    pTable->setPalette(dark);
    QVERIFY(image(0) != queuedLight);
    QCOMPARE(image(0), QueuedRowIcon(dark).pixmap(16).toImage());
    QCOMPARE(image(1), licensedLight);
    // The tint follows the base: dark behind the light text of a dark palette.
    const QColor tintDark = CellData(*pTable, 1, 0, Qt::BackgroundRole).value<QColor>();
    QVERIFY(tintLight.lightness() > 200);
    QVERIFY(tintDark.lightness() < 80);
    QVERIFY(tintDark.green() > tintDark.red());
}

void DialogsTest::CopiesACellOrARow() {
    StandaloneView standalone;
    ResultsView* pTable = &standalone.view;
    standalone.Add(L"192.0.2.1", L"VCA\tFULL\r\n", Reason::Ok);
    pTable->CopyCell(0, 4);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("VCA\tFULL\r\n"));
    pTable->CopyRow(0);
    QCOMPARE(QApplication::clipboard()->text(), u"192.0.2.1\t80\t\t\tVCA FULL\u23CE"_qs);
    // Ctrl+C copies the current row; nothing is copied for cells that do not exist.
    QApplication::clipboard()->clear();
    pTable->setCurrentIndex(pTable->model()->index(0, 2));
    QTest::keyClick(pTable, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"192.0.2.1\t80\t\t\tVCA FULL\u23CE"_qs);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    pTable->CopyCell(1, 0);
    pTable->CopyRow(-1);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

void DialogsTest::FollowsTheNewestRowOnlyAtTheEnd() {
    FilledTable filled;
    ResultsView& view = *filled.pTable;
    QScrollBar* pBar = view.verticalScrollBar();
    view.EnsureRowVisible(120);
    QVERIFY(filled.RowVisible(120));
    // Scrolled away by the user: the view stays where it was.
    pBar->setValue(0);
    QVERIFY(!view.IsFollowing());
    view.EnsureRowVisible(150);
    QCOMPARE(pBar->value(), 0);
    QVERIFY(!filled.RowVisible(150));
    // Back at the end, it follows again.
    pBar->setValue(pBar->maximum());
    QVERIFY(view.IsFollowing());
    // Scrolls that follow one another at once are made together, the newest one kept.
    view.EnsureRowVisible(10);
    QTRY_VERIFY_WITH_TIMEOUT(filled.RowVisible(10), kPatienceMs);
    // New rows lengthen the range but do not count as scrolling away.
    filled.standalone.Add(L"200");
    view.EnsureRowVisible(200);
    QTRY_VERIFY_WITH_TIMEOUT(filled.RowVisible(200), kPatienceMs);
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

void DialogsTest::CallPacerAnswersTheLastAsk() {
    QObject owner;
    int nCalls = 0;
    // The interval ends only in the event loop, which none of these asks enters: the first runs
    // the call, the others wait for the interval's end and are answered by one call then.
    CallPacer paced(owner, std::chrono::milliseconds(20), [&nCalls] { ++nCalls; });
    paced.Ask();
    QCOMPARE(nCalls, 1);
    paced.Ask();
    paced.Ask();
    QCOMPARE(nCalls, 1);
    QTRY_COMPARE_WITH_TIMEOUT(nCalls, 2, kPatienceMs);
    // Flush answers a waiting ask at once, and only one.
    int nFlushed = 0;
    CallPacer held(owner, std::chrono::milliseconds(kPatienceMs), [&nFlushed] { ++nFlushed; });
    held.Flush();
    QCOMPARE(nFlushed, 0);
    held.Ask();
    held.Ask();
    QCOMPARE(nFlushed, 1);
    held.Flush();
    QCOMPARE(nFlushed, 2);
    held.Flush();
    QCOMPARE(nFlushed, 2);
}

void DialogsTest::ColumnsFitTheirContents() {
    StandaloneView standalone;
    ResultsView& view = standalone.view;
    const std::wstring strLicence = L"VCA-FULL;" + std::wstring(400, L'x');
    for (int i = 0; i < 20; ++i) {
        standalone.Add(L"127.0.0.1", strLicence, Reason::Ok, L"8080", L"00:11:22:33:44:55",
                       L"SN-" + std::to_wstring(i));
    }
    QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
    // The address column is about as wide as its widest text, not the template's 180 pixels.
    const QFontMetrics metrics(view.font());
    auto resultShown = [&view] {
        return view.viewport()->width() - view.columnViewportPosition(4);
    };
    for (int nWidth : {1280, 640, 500, 300}) {
        view.resize(nWidth, 300);
        QTRY_COMPARE_WITH_TIMEOUT(view.columnViewportPosition(4) + view.columnWidth(4),
                                  view.viewport()->width(), kPatienceMs);
        // Result keeps at least two fifths of the width in sight, however narrow the view.
        QVERIFY2(resultShown() * 5 >= view.viewport()->width() * 2,
                 qPrintable(QString::number(nWidth)));
        QVERIFY(view.columnWidth(0) <= metrics.horizontalAdvance(QStringLiteral("127.0.0.1")) + 40);
    }
    // Wide enough for all: each column as wide as its contents.
    view.resize(1280, 300);
    QTRY_VERIFY_WITH_TIMEOUT(
        view.columnWidth(2) >= metrics.horizontalAdvance(QStringLiteral("00:11:22:33:44:55")),
        kPatienceMs);
    // A width the user gives a column is kept, and remembered for the next view.
    view.horizontalHeader()->resizeSection(0, 150);
    QTRY_COMPARE_WITH_TIMEOUT(view.columnWidth(0), 150, kPatienceMs);
    StandaloneView next;
    next.Add(L"127.0.0.1");
    next.view.resize(1280, 300);
    QTRY_COMPARE_WITH_TIMEOUT(next.view.columnWidth(0), 150, kPatienceMs);
}

void DialogsTest::SortsStablyAndIpsByValue_data() {
    QTest::addColumn<int>("nColumn");
    QTest::addColumn<int>("nOrder");  // Qt::SortOrder
    QTest::addColumn<QStringList>("usns");
    // USN tells the rows apart: a .. f in the list's order.
    QTest::newRow("IP ascending") << 0 << int(Qt::AscendingOrder)
                                  << QStringList{"c", "b", "a", "d", "e", "f"};
    QTest::newRow("IP descending")
        << 0 << int(Qt::DescendingOrder) << QStringList{"f", "e", "a", "d", "b", "c"};
    QTest::newRow("Port by number")
        << 1 << int(Qt::AscendingOrder) << QStringList{"b", "a", "d", "c", "f", "e"};
    QTest::newRow("Result by class, then text")
        << 4 << int(Qt::AscendingOrder) << QStringList{"f", "c", "a", "d", "b", "e"};
}

void DialogsTest::SortsStablyAndIpsByValue() {
    QFETCH(int, nColumn);
    QFETCH(int, nOrder);
    QFETCH(QStringList, usns);
    StandaloneView standalone;
    standalone.Add(L"10.0.0.10", L"VCA-B", Reason::Ok, L"443", L"", L"a");
    standalone.Add(L"10.0.0.9", kNoResponse, Reason::ConnectionRefused, L"80", L"", L"b");
    standalone.Add(L"9.255.0.1", L"VCA-A", Reason::Ok, L"8080", L"", L"c");
    standalone.Add(L"10.0.0.10", kNoLicense, Reason::Ok, L"443", L"", L"d");
    standalone.Add(L"camera-b.local", kNoResponse, Reason::ConnectTimeout, L"x", L"", L"e");
    standalone.Add(L"Camera-C.local", L"", Reason::None, L"10000", L"", L"f");
    standalone.view.horizontalHeader()->setSortIndicator(nColumn, Qt::SortOrder(nOrder));
    QCOMPARE(standalone.Column(3), usns);
    // A cleared sort returns to the list's order.
    standalone.view.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    QCOMPARE(standalone.Column(3), QStringList({"a", "b", "c", "d", "e", "f"}));
}

void DialogsTest::FiltersByTextAndClass() {
    StandaloneView standalone;
    ResultsView& view = standalone.view;
    standalone.Add(L"192.0.2.1", L"VCA-FULL", Reason::Ok, L"80", L"aa:bb", L"north-1");
    standalone.Add(L"192.0.2.2", kNoResponse, Reason::ConnectionRefused, L"80", L"", L"north-2");
    standalone.Add(L"192.0.2.3", kInvalidLogin, Reason::LoginRejected, L"80", L"", L"south-1");
    standalone.Add(L"192.0.2.4", kNoLicense, Reason::Ok, L"80", L"AA:CC", L"south-2");
    standalone.Add(L"192.0.2.5");
    struct Case {
        QString strText;
        ClassFilter filter;
        QStringList ips;
    };
    const Case cases[] = {
        {"", ClassFilter::All, {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"}},
        {"NORTH", ClassFilter::All, {"192.0.2.1", "192.0.2.2"}},  // any column, any case
        {"aa:", ClassFilter::All, {"192.0.2.1", "192.0.2.4"}},
        {"full", ClassFilter::All, {"192.0.2.1"}},
        {"", ClassFilter::Failed, {"192.0.2.2", "192.0.2.3"}},
        {"", ClassFilter::Login, {"192.0.2.3"}},
        {"", ClassFilter::Unlicensed, {"192.0.2.4"}},
        {"", ClassFilter::Licensed, {"192.0.2.1"}},
        {"", ClassFilter::Pending, {"192.0.2.5"}},
        {"south", ClassFilter::Failed, {"192.0.2.3"}},
        {"nothing like it", ClassFilter::All, {}},
    };
    for (const Case& test : cases) {
        view.SetFilterText(test.strText);
        view.SetClassFilter(test.filter);
        QCOMPARE(standalone.Column(0), test.ips);
        QCOMPARE(view.ShownRowCount(), static_cast<int>(test.ips.size()));
    }
    // A row that changes class leaves the filtered view, and table rows stay table rows.
    view.SetFilterText(QString());
    view.SetClassFilter(ClassFilter::Pending);
    standalone.table.SetResult(4, L"VCA-LATE");
    standalone.table.SetReason(4, {Reason::Ok, 0, false});
    view.RowChanged(4);
    QCOMPARE(view.ShownRowCount(), 0);
    view.SetClassFilter(ClassFilter::Licensed);
    QCOMPARE(view.TableRow(1), 4);
}

void DialogsTest::TooltipStaysWithinTheScreen() {
    // A licence of 150 KB on one line: broken into lines of the bound's width, as many as its
    // height holds, the last one ending in an ellipsis.
    const QString strLicence = QStringLiteral("VCA-FULL;") + QString(150 * 1024, u'k');
    const QFont font = QToolTip::font();
    const QFontMetrics metrics(font);
    const QSize bound(600, 10 * metrics.lineSpacing());
    const QString strTip = BoundedToolTip(strLicence, font, bound);
    const QStringList lines = strTip.split(u'\n');
    QCOMPARE(lines.size(), 10);
    for (const QString& strLine : lines) {
        QVERIFY(metrics.horizontalAdvance(strLine) <= bound.width());
    }
    QVERIFY(QString(strTip).remove(u'\n').startsWith(QStringLiteral("VCA-FULL;kkk")));
    QVERIFY(strTip.endsWith(QChar(0x2026)));
    // A text that fits stays as it is.
    QCOMPARE(BoundedToolTip(QStringLiteral("VCA-FULL"), font, bound), QStringLiteral("VCA-FULL"));
}

void DialogsTest::KeysStartFromTheRowsInSight() {
    FilledTable filled;
    ResultsView& view = *filled.pTable;
    view.setFocus();
    view.setCurrentIndex(view.model()->index(3, 0));
    // Followed to the end: Down starts from the rows in sight, not from row 3 far above.
    view.EnsureRowVisible(199);
    QVERIFY(!filled.RowVisible(3));
    QTest::keyClick(&view, Qt::Key_Down);
    QVERIFY(filled.RowVisible(view.currentIndex().row()));
    QVERIFY(view.currentIndex().row() > 150);
    QTest::keyClick(&view, Qt::Key_Up);
    QVERIFY(filled.RowVisible(view.currentIndex().row()));
    // Focus on a table without a current row makes one in sight current.
    StandaloneView fresh;
    fresh.Add(L"192.0.2.1");
    fresh.view.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(fresh.view.hasFocus(), kPatienceMs);
    QCOMPARE(fresh.view.currentIndex().row(), 0);
}

void DialogsTest::DetailsTellTheWholeRow() {
    ResultTable table;
    const std::wstring strLicence = L"VCA-FULL\r\nline two\x01\r\n";
    table.AddRow({CellText(L"192.0.2.7"), CellText(L"443"), CellText(L"aa:bb"), CellText(L"SN-7"),
                  CellText(strLicence)},
                 {Reason::Ok, 200, false}, true, {1767225600123, 1234});
    table.AddRow(
        {CellText(L"192.0.2.8"), CellText(L"80"), CellText(), CellText(), CellText(kWaiting)},
        ResultReason());
    QCOMPARE(RowDetailsText(table, 0),
             u"IP: 192.0.2.7\nPort: 443\nMac: aa:bb\nUSN: SN-7\nStatus: Licensed\n"
             u"Reason: answered\nTime: answered 2026-01-01T00:00:00.123Z (UTC), after 1.234 s\n"
             u"Asked over: HTTPS\nResult:\nVCA-FULL\nline two\u2401\n"_qs);
    QVERIFY(
        RowDetailsText(table, 1).contains("Status: Pending (being asked)\n"
                                          "Reason: being asked\nTime: no exchange\n"));
    // The window wraps the whole text, shows a note for no row, and is no larger than its owner.
    QWidget owner;
    owner.resize(400, 300);
    RowDetailsDlg details(&owner);
    details.ShowRow(&table, 0);
    QCOMPARE(details.Text(), RowDetailsText(table, 0));
    QVERIFY(details.width() <= 400 && details.height() <= 300);
    details.ShowRow(&table, 2);
    QCOMPARE(details.Row(), -1);
    QCOMPARE(details.Text(), QStringLiteral("No row is chosen."));
}

void DialogsTest::CountsOfEachClass() {
    ResultTable table;
    const struct {
        const wchar_t* pszResult;
        Reason reason;
    } rows[] = {{L"VCA", Reason::Ok},           {L"VCA", Reason::Ok},
                {kNoLicense, Reason::Ok},       {kInvalidLogin, Reason::LoginRejected},
                {kNoResponse, Reason::Stalled}, {L"", Reason::None}};
    for (const auto& row : rows) {
        table.AddRow({CellText(L"192.0.2.1"), CellText(L"80"), CellText(), CellText(),
                      CellText(row.pszResult)},
                     {row.reason, 0, false});
    }
    QCOMPARE(ClassCountsText(CountClasses(table)),
             QStringLiteral("Licensed: 2, Not licensed: 1, Login problem: 1, Failed: 1, "
                            "Pending: 1"));
}

int main(int argc, char** argv) {
    return Corvane::Test::RunQtTest<DialogsTest>(argc, argv);
}
#include "dialogs_test.moc"
