// The main dialog against simulated cameras: start with and without a login on the command
// line, the filled table, the completion message and its counts, the list chooser's paths, the
// export (and another place for it), asking again the failed rows and those of a refused login,
// the question before results are discarded, and every way of closing it during a survey.

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <chrono>
#include <memory>

#include <unistd.h>

#include "camsim.h"
#include "corvaneapp.h"
#include "corvanedlg.h"
#include "dialogfleet.h"
#include "dialogsupport.h"
#include "logindlg.h"
#include "modalwatcher.h"
#include "qtestmain.h"
#include "results.h"
#include "resultsview.h"
#include "rowclass.h"
#include "rowdetails.h"
#include "standindlg.h"
#include "tablecells.h"
#include "testsupport.h"

using namespace Corvane;
using namespace Corvane::Test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(CamSim::CameraConfig)

namespace {

/// Generous limit for a survey or a step of one on a loaded machine.
constexpr int kSurveyTimeoutMs = 60000;
const QString kCompleted = QStringLiteral("The VCA license check has been completed");
const QString kWaitingText = ToQString(kWaiting);

int RowsWithResult(QWidget& dialog, const QString& strResult) {
    const ResultsView& view = *Table(dialog);
    int nRows = 0;
    for (int nRow = 0; nRow < ShownRows(view); ++nRow) {
        nRows += ShownCell(view, nRow, 4) == strResult ? 1 : 0;
    }
    return nRows;
}

/// The boxes shown whose text starts with strText.
int CountBoxes(const ModalWatcher& watcher, const QString& strText) {
    return static_cast<int>(
        std::count_if(watcher.boxes.begin(), watcher.boxes.end(),
                      [&](const ShownBox& box) { return box.strText.startsWith(strText); }));
}

void VerifyTableMatchesFleet(QWidget& dialog, const CamSim::Fleet& cameras) {
    const ResultsView& view = *Table(dialog);
    QCOMPARE(ShownRows(view), static_cast<int>(cameras.Size()));
    for (int nRow = 0; nRow < ShownRows(view); ++nRow) {
        const CamSim::CameraConfig& camera = cameras.Camera(static_cast<size_t>(nRow));
        QCOMPARE(ShownCell(view, nRow, 0), QString::fromStdString(camera.strAddress));
        QCOMPARE(ShownCell(view, nRow, 1), QString::number(camera.nPort));
        QCOMPARE(ShownCell(view, nRow, 2), QString::fromStdString(camera.strMac));
        QCOMPARE(ShownCell(view, nRow, 3), QString::fromStdString(camera.strUsn));
        QCOMPARE(ShownCell(view, nRow, 4), QString::fromStdString(camera.strLicence + "\r\n"));
    }
}

/// Waits until the survey of the dialog has shown its completion message and its dispatcher has
/// ended: the dispatcher enables the export again after it started the last worker, which may
/// be after the last result.
bool WaitForCompletion(QWidget& dialog, const ModalWatcher& watcher) {
    auto* pExport = dialog.findChild<QPushButton*>(QStringLiteral("exportButton"));
    return QTest::qWaitFor(
        [&] { return CountBoxes(watcher, kCompleted) > 0 && pExport->isEnabled(); },
        kSurveyTimeoutMs);
}

/// Waits until the dialog has shown nBoxes boxes (a warning of its list) and asked once for
/// another list, which the stand-in leaves unchosen.
bool WaitForListRefusal(const StandInDlg& dialog, const ModalWatcher& watcher, size_t nBoxes = 1) {
    return QTest::qWaitFor(
        [&] { return watcher.boxes.size() == nBoxes && dialog.nListQuestions == 1; },
        kSurveyTimeoutMs);
}

/// The settings of the command line "--list strList admin admin", the program directory dir.
SurveySettings SettingsForList(const ScratchDir& dir, const std::string& strList) {
    SurveySettings settings = SurveySettingsFor(
        ParseCommandLine({"--list", QString::fromStdString(strList), "admin", "admin"}));
    settings.strProgramDir = dir.Wide();
    return settings;
}

/// The main dialog, counting the calls that the survey posts to it (from any thread).
class CountingDlg : public CorvaneDlg {
public:
    using CorvaneDlg::CorvaneDlg;

    void PostDialogCall(std::function<void()> fnCall) override {
        CorvaneDlg::PostDialogCall(std::move(fnCall));
        postedCalls.Add();
    }

    EventCounter postedCalls;
};

}  // namespace

class CorvaneDlgTest : public QObject {
    Q_OBJECT

private slots:
    void StartsAtOnceWithTwoArguments();
    void LoginDialogWhenTheCommandLineLacksOne_data();
    void LoginDialogWhenTheCommandLineLacksOne();
    void CancelledLoginLeavesAnEmptyTable();
    void MissingListIsReported_data();
    void MissingListIsReported();
    void ListChosenAfterTheWarning();
    void CommandLineOptions_data();
    void CommandLineOptions();
    void CommandLineListAndCaFile();
    void ListIsReadWhole_data();
    void ListIsReadWhole();
    void ListBeyondTheCapIsRefused();
    void ExportWritesTheReportAndShowsItsPath();
    void ExportElsewhereWhenTheProgramDirectoryIsNotWritable();
    void ClosingDuringASurveyEndsIt_data();
    void ClosingDuringASurveyEndsIt();
    void TeardownDropsTheCallsQueuedForTheDialog();
    void RowsShowTheirClassAndReason_data();
    void RowsShowTheirClassAndReason();
    void PendingRowsTellQueuedFromAsked();
    void EnterOpensTheDetailsInsteadOfClosing();
    void DiscardingUnexportedResultsAsksFirst();
    void RetryFailedAsksTheFailedRowsAgain();
    void ChangeLoginAsksTheRefusedRowsAgain();
    void UnusableListOffersAnother_data();
    void UnusableListOffersAnother();
    void OpenListSurveysAnotherList();

private slots:
    void init() { QSettings().clear(); }
};

void CorvaneDlgTest::StartsAtOnceWithTwoArguments() {
    Fleet fleet(12);
    ModalWatcher watcher;
    CorvaneDlg dialog(Arguments({"admin", "admin"}), fleet.Settings());
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    QCOMPARE(watcher.nLoginsSeen, 0);
    VerifyTableMatchesFleet(dialog, fleet.cameras);
    auto* pProgress = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    QCOMPARE(pProgress->maximum(), 12);
    QCOMPARE(pProgress->value(), 12);
    QCOMPARE(pProgress->palette().color(QPalette::Highlight), QColor(0, 255, 0));
    // Exactly one completion message, with the program's name as caption, no icon, only OK. Every
    // result has been handled and the dispatcher has ended: what is still queued runs now, and
    // no second message may come of it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(watcher.boxes.size(), size_t{1});
    // The completion message keeps its text and adds the rows of each class.
    QCOMPARE(watcher.boxes[0].strText,
             kCompleted +
                 "\n\nLicensed: 12, Not licensed: 0, Login problem: 0, Failed: 0, "
                 "Pending: 0.");
    QCOMPARE(watcher.boxes[0].strCaption, QCoreApplication::applicationName());
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(watcher.boxes[0].buttons, QStringList{"OK"});
    QVERIFY(dialog.isVisible());
    // The status line counts the classes, and the rows that the filter leaves.
    auto* pStatus = dialog.findChild<QLabel*>(QStringLiteral("statusLine"));
    QCOMPARE(pStatus->text(), QStringLiteral("12 devices. Licensed: 12, Not licensed: 0, Login "
                                             "problem: 0, Failed: 0, Pending: 0."));
    auto* pFilter = dialog.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
    // Enter applies the filter and nothing else, also once a button (here the export button,
    // as it becomes when it had the focus) is the default one.
    dialog.findChild<QPushButton*>(QStringLiteral("exportButton"))->setDefault(true);
    QTest::keyClicks(pFilter, "camera=1");
    QTest::keyClick(pFilter, Qt::Key_Return);
    QVERIFY2(pStatus->text().endsWith(" Shown: 3."), qPrintable(pStatus->text()));
    QCOMPARE(ShownRows(*Table(dialog)), 3);
    QCOMPARE(watcher.boxes.size(), size_t{1});
}

void CorvaneDlgTest::LoginDialogWhenTheCommandLineLacksOne_data() {
    QTest::addColumn<QStringList>("login");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("ID only") << QStringList{"admin"};
    QTest::newRow("empty password") << QStringList{"admin", ""};
}

void CorvaneDlgTest::LoginDialogWhenTheCommandLineLacksOne() {
    QFETCH(QStringList, login);
    Fleet fleet(3);
    ModalWatcher watcher;
    // Apply with the password missing: the message, and the ID stays as typed.
    watcher.loginSteps.push_back([](LoginDlg& dlg) {
        QTest::keyClicks(dlg.findChild<QLineEdit*>(QStringLiteral("idEdit")), "admin");
        dlg.findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    });
    watcher.loginSteps.push_back([&watcher](LoginDlg& dlg) {
        QCOMPARE(watcher.boxes.size(), size_t{1});
        QCOMPARE(watcher.boxes[0].strText, QStringLiteral("Plerase insert identify and password!"));
        QCOMPARE(dlg.findChild<QLineEdit*>(QStringLiteral("idEdit"))->text(), "admin");
        QTest::keyClicks(dlg.findChild<QLineEdit*>(QStringLiteral("pwEdit")), "admin");
        dlg.findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    });
    CorvaneDlg dialog(Arguments(login), fleet.Settings());
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    QCOMPARE(watcher.nLoginsSeen, 1);
    QVERIFY(watcher.loginSteps.empty());
    // The cameras accepted the login typed into the dialog.
    VerifyTableMatchesFleet(dialog, fleet.cameras);
}

void CorvaneDlgTest::CancelledLoginLeavesAnEmptyTable() {
    Fleet fleet(3);
    ModalWatcher watcher;
    watcher.loginSteps.push_back([](LoginDlg& dlg) {
        dlg.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    CorvaneDlg dialog(Arguments({"admin"}), fleet.Settings());
    dialog.show();
    // The login dialog, a child of the main dialog, is gone once the start has given up.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.nLoginsSeen == 1 && dialog.findChild<LoginDlg*>() == nullptr,
                             kSurveyTimeoutMs);
    QCOMPARE(ShownRows(*Table(dialog)), 0);
    QVERIFY(watcher.boxes.empty());
    QVERIFY(dialog.isVisible());
    // Nothing to export; the status line names the way to a list.
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("statusLine"))->text().contains("Open list"));
    for (size_t i = 0; i < fleet.cameras.Size(); ++i) {
        QCOMPARE(fleet.cameras.Stats(i).nRequests, 0);
    }
}

void CorvaneDlgTest::MissingListIsReported_data() {
    QTest::addColumn<QString>("strList");  // --list's file in the test's directory; empty: none
    QTest::newRow("a list named with --list") << "site-b.txt";
    QTest::newRow("a directory named with --list") << ".";
}

void CorvaneDlgTest::MissingListIsReported() {
    QFETCH(QString, strList);
    ScratchDir dir;
    strList = QString::fromStdString(dir.Path() + "/") + strList;
    SurveySettings settings = SettingsForList(dir, strList.toStdString());
    const QString strMessage = QStringLiteral("Cannot open ") + strList;
    ModalWatcher watcher;
    StandInDlg dialog(Arguments({"admin", "admin"}), settings);
    dialog.show();
    QVERIFY(WaitForListRefusal(dialog, watcher));
    QCOMPARE(watcher.boxes[0].strText, strMessage);
    QCOMPARE(watcher.boxes[0].strCaption, QStringLiteral("VCA License"));
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(ShownRows(*Table(dialog)), 0);
    QVERIFY(!dialog.Logic().IsComplete());
}

void CorvaneDlgTest::ListChosenAfterTheWarning() {
    Fleet fleet(4);
    ScratchDir emptyDir;
    SurveySettings settings;
    settings.strProgramDir = emptyDir.Wide();
    ModalWatcher watcher;
    StandInDlg dialog(Arguments({"admin", "admin"}), settings);
    // No list beside the program: the chooser at once, at the program's directory. The first
    // choice cannot be opened: warned and asked again.
    const QString strMissing = QString::fromStdString(emptyDir.Path() + "/missing.txt");
    dialog.listAnswers = {strMissing, QString::fromStdString(fleet.dir.Path() + "/VCAList.txt")};
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    QCOMPARE(dialog.nListQuestions, 2);
    QCOMPARE(dialog.listStarts[0], QString::fromStdString(emptyDir.Path()));
    // The chosen list is named.
    QCOMPARE(watcher.boxes.size(), size_t{2});
    QCOMPARE(watcher.boxes[0].strText, QStringLiteral("Cannot open ") + strMissing);
    VerifyTableMatchesFleet(dialog, fleet.cameras);
    // The next chooser starts at the list that was surveyed last.
    QCOMPARE(QSettings().value("dialog/lastList").toString(),
             QString::fromStdString(fleet.dir.Path() + "/VCAList.txt"));
}

void CorvaneDlgTest::CommandLineOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("strList");
    QTest::addColumn<QString>("strCaFile");
    QTest::addColumn<QStringList>("login");
    QTest::addColumn<int>("nInformation");  // 0 none, 1 help, 2 version
    QTest::addColumn<QString>("strError");
    const QStringList none;
    QTest::newRow("login only") << QStringList{"admin", "pw"} << ""
                                << "" << QStringList{"admin", "pw"} << 0 << "";
    QTest::newRow("nothing") << none << ""
                             << "" << none << 0 << "";
    QTest::newRow("list and CA, then the login")
        << QStringList{"--list", "/l.txt", "--cacert=/ca.pem", "id", "pw"} << "/l.txt"
        << "/ca.pem" << QStringList{"id", "pw"} << 0 << "";
    QTest::newRow("options end at the login") << QStringList{"id", "--list", "x"} << ""
                                              << "" << QStringList{"id", "--list", "x"} << 0 << "";
    QTest::newRow("-- ends the options") << QStringList{"--", "--help", "pw"} << ""
                                         << "" << QStringList{"--help", "pw"} << 0 << "";
    QTest::newRow("help") << QStringList{"--list", "l", "-h"} << "l"
                          << "" << none << 1 << "";
    QTest::newRow("version") << QStringList{"--version", "id"} << ""
                             << "" << QStringList{"id"} << 2 << "";
    QTest::newRow("unknown option") << QStringList{"--lst", "l"} << ""
                                    << "" << none << 0 << "unknown option --lst";
    QTest::newRow("file missing") << QStringList{"--cacert"} << ""
                                  << "" << none << 0 << "--cacert needs a file";
    QTest::newRow("file empty") << QStringList{"--list=", "id"} << ""
                                << "" << none << 0 << "--list needs a file";
}

void CorvaneDlgTest::CommandLineOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, strList);
    QFETCH(QString, strCaFile);
    QFETCH(QStringList, login);
    QFETCH(int, nInformation);
    QFETCH(QString, strError);
    CommandLine commandLine = ParseCommandLine(arguments);
    QCOMPARE(commandLine.strError, strError);
    QCOMPARE(commandLine.bHelp, nInformation == 1);
    QCOMPARE(commandLine.bVersion, nInformation == 2);
    if (strError.isEmpty()) {
        QCOMPARE(commandLine.strList, strList);
        QCOMPARE(commandLine.strCaFile, strCaFile);
        QCOMPARE(commandLine.login, login);
    }
}

void CorvaneDlgTest::CommandLineListAndCaFile() {
    // A camera whose certificate only the fleet's CA vouches for, on a list outside the program's
    // directory (which has none).
    ScratchDir dir;
    CamSim::Fleet cameras;
    CamSim::CameraConfig config;
    config.tls = CamSim::Tls::TestCa;
    config.strLicence = "VCA-TLS";
    cameras.Add(config);
    cameras.WriteList(dir.Path() + "/cameras.txt");
    cameras.WriteCa(dir.Path() + "/ca.pem");
    CommandLine commandLine =
        ParseCommandLine({"--list", QString::fromStdString(dir.Path() + "/cameras.txt"), "--cacert",
                          QString::fromStdString(dir.Path() + "/ca.pem"), "admin", "admin"});
    SurveySettings settings = SurveySettingsFor(commandLine);
    settings.strProgramDir = dir.Wide() + L"/program";
    ModalWatcher watcher;
    CorvaneDlg dialog(Arguments(commandLine.login), settings);
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    VerifyTableMatchesFleet(dialog, cameras);
}

void CorvaneDlgTest::ListIsReadWhole_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("nRows");
    QTest::addColumn<QString>("strWarning");  // empty: none
    // Devices without an address: each gets its row and "No IP/Port" without a request.
    QByteArray long5000;
    for (int i = 0; i < 5000; ++i) {
        long5000 += QByteArray("||00:11:22:33:44:55|SN-") + QByteArray::number(i + 100000) + "|0\n";
    }
    QTest::newRow("beyond the text buffer") << long5000 << 5000 << "";
    QTest::newRow("a NUL byte in line 2")
        << QByteArray("||a|u|0\n||b\0|u|0\n||c|u|0\n", 25) << 2 << ToQString(ListEndsEarlyText(2));
    QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBF||a|u|0\n") << 1 << "";
}

void CorvaneDlgTest::ListIsReadWhole() {
    QFETCH(QByteArray, list);
    QFETCH(int, nRows);
    QFETCH(QString, strWarning);
    ScratchDir dir;
    const std::string strList = dir.Write("list.txt", list.toStdString());
    ModalWatcher watcher;
    StandInDlg dialog(Arguments({"admin", "admin"}), SettingsForList(dir, strList));
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    QCOMPARE(ShownRows(*Table(dialog)), nRows);
    QCOMPARE(RowsWithResult(dialog, ToQString(kNoAddress)), nRows);
    QCOMPARE(ShownCell(*Table(dialog), 0, 0), QString());
    QCOMPARE(watcher.boxes.size(), strWarning.isEmpty() ? size_t{1} : size_t{2});
    if (!strWarning.isEmpty()) {
        QCOMPARE(watcher.boxes[0].strText, strWarning);
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
    }
    QCOMPARE(dialog.nListQuestions, 0);
}

void CorvaneDlgTest::ListBeyondTheCapIsRefused() {
    ScratchDir dir;
    const std::string strList = dir.Write("list.txt", "||a|u|0\n");
    QCOMPARE(truncate(strList.c_str(), static_cast<off_t>(kWholeListCapacity + 1)), 0);
    ModalWatcher watcher;
    StandInDlg dialog(Arguments({"admin", "admin"}), SettingsForList(dir, strList));
    dialog.show();
    QVERIFY(WaitForListRefusal(dialog, watcher));
    QCOMPARE(watcher.boxes[0].strText, ToQString(ListTooLongText(kWholeListCapacity)));
    QCOMPARE(ShownRows(*Table(dialog)), 0);
}

void CorvaneDlgTest::ExportWritesTheReportAndShowsItsPath() {
    Fleet fleet(3);
    ModalWatcher watcher;
    CorvaneDlg dialog(Arguments({"admin", "admin"}), fleet.Settings());
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    // The export runs within the click, its message box too.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("exportButton")),
                      Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), size_t{2});
    const QString strPrefix = QStringLiteral("Export complete\n(Path : ");
    QVERIFY(watcher.boxes[1].strText.startsWith(strPrefix));
    QString strPath = watcher.boxes[1].strText.mid(strPrefix.size());
    QFileInfo report(strPath);
    QCOMPARE(report.absolutePath(), QString::fromStdString(fleet.dir.Path()));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}(_\\d\\d){5}\\.html$"))
                 .match(report.fileName())
                 .hasMatch(),
             qPrintable(report.fileName()));
    std::string strReport = ReadFile(strPath.toStdString());
    QVERIFY(strReport.starts_with("<html>\n<body>\n"));
    QVERIFY(strReport.ends_with("</table>\n</body>\n</html>\n"));
    for (size_t i = 0; i < fleet.cameras.Size(); ++i) {
        std::string strCell = "<td>" + fleet.cameras.Camera(i).strLicence + "\r\n</td>\n";
        QVERIFY(strReport.find(strCell) != std::string::npos);
    }
    QCOMPARE(watcher.boxes[1].strCaption, QCoreApplication::applicationName());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(watcher.boxes[1].buttons, QStringList({"OK", "Open &Folder"}));
    // Escape closes the box as OK does.
    watcher.bEscape = true;
    dialog.findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
    QCOMPARE(watcher.boxes.size(), size_t{3});
    QCOMPARE(watcher.boxes[2].strEscaped, QStringLiteral("OK"));
}

void CorvaneDlgTest::ExportElsewhereWhenTheProgramDirectoryIsNotWritable() {
    Fleet fleet(3);
    ScratchDir elsewhere;
    SurveySettings settings;
    settings.strListFile = fleet.dir.Wide() + L"/VCAList.txt";
    settings.strProgramDir = fleet.dir.Wide() + L"/gone";  // no such directory
    ModalWatcher watcher;
    StandInDlg dialog(Arguments({"admin", "admin"}), settings);
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    auto* pExport = dialog.findChild<QPushButton*>(QStringLiteral("exportButton"));

    // The save dialog at once, in the documents folder; cancelled: nothing written, no warning.
    pExport->click();
    QCOMPARE(watcher.boxes.size(), size_t{1});
    QCOMPARE(dialog.suggestedReports.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}(_\\d\\d){5}\\.html$"))
                 .match(QFileInfo(dialog.suggestedReports[0]).fileName())
                 .hasMatch(),
             qPrintable(dialog.suggestedReports[0]));
    QCOMPARE(
        QFileInfo(dialog.suggestedReports[0]).absolutePath(),
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(fleet.dir.Path() + "/gone")));

    // A place that refuses the report: the reason, and the question again with the name as
    // typed, ".html" added. Then a name typed without ".html" is written with it, its message
    // as for the program's directory, and the box's second button opens the report's folder.
    const QString strElsewhere = QString::fromStdString(elsewhere.Path());
    const QString strRefused = strElsewhere + "/no-such-folder/survey";
    dialog.reportAnswers = {strRefused, strElsewhere + "/survey"};
    watcher.strPress = QStringLiteral("Open Folder");
    pExport->click();
    QCOMPARE(watcher.boxes.size(), size_t{3});
    QCOMPARE(watcher.boxes[1].icon, QMessageBox::Warning);
    QVERIFY2(watcher.boxes[1].strText.contains(strRefused + ".html"),
             qPrintable(watcher.boxes[1].strText));
    QCOMPARE(dialog.suggestedReports.size(), 3);
    QCOMPARE(dialog.suggestedReports[2], strRefused + ".html");
    QCOMPARE(watcher.boxes[2].strText, "Export complete\n(Path : " + strElsewhere + "/survey.html");
    QCOMPARE(watcher.boxes[2].icon, QMessageBox::NoIcon);
    QCOMPARE(dialog.openedFolders, QStringList{strElsewhere});
    QVERIFY(ReadFile(elsewhere.Path() + "/survey.html").starts_with("<html>\n"));

    // The next export starts in the folder chosen last; a folder that no file manager opens is
    // named in a warning.
    dialog.reportAnswers = {strElsewhere + "/second.html"};
    dialog.bFileManager = false;
    pExport->click();
    QCOMPARE(QFileInfo(dialog.suggestedReports[3]).absolutePath(), strElsewhere);
    QCOMPARE(watcher.boxes.size(), size_t{5});
    QCOMPARE(watcher.boxes[4].icon, QMessageBox::Warning);
    QVERIFY2(watcher.boxes[4].strText.startsWith("The folder cannot be opened:\n" + strElsewhere),
             qPrintable(watcher.boxes[4].strText));
}

void CorvaneDlgTest::ClosingDuringASurveyEndsIt_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Close button") << QStringLiteral("close");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("close box") << QStringLiteral("closebox");
}

void CorvaneDlgTest::ClosingDuringASurveyEndsIt() {
    QFETCH(QString, way);
    // The cameras hold their answers: the survey is still running when the dialog closes.
    Fleet fleet(25, 24h);
    ModalWatcher watcher;
    auto pDialog = std::make_unique<CorvaneDlg>(Arguments({"admin", "admin"}), fleet.Settings());
    CorvaneDlg& dialog = *pDialog;
    QTimer closer;
    connect(&closer, &QTimer::timeout, &dialog, [&] {
        if (RowsWithResult(dialog, kWaitingText) < 5) {
            return;
        }
        closer.stop();
        // The cameras answer now, so that no teardown waits long for the exchanges; their
        // results are queued behind the close.
        fleet.cameras.Stop();
        if (way == "close") {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("closeButton")),
                              Qt::LeftButton);
        } else if (way == "escape") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            dialog.close();
        }
    });
    closer.start(5);
    QCOMPARE(dialog.exec(), static_cast<int>(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    int nWaiting = RowsWithResult(dialog, kWaitingText);
    QVERIFY(nWaiting > 0);
    // Every worker is gone, and the results that were still queued change nothing. No row had
    // finished, so nothing was asked.
    QCOMPARE(Instance::GetLiveCount(), 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(RowsWithResult(dialog, kWaitingText), nWaiting);
    QVERIFY(watcher.boxes.empty());
    // The status line told that the survey was stopping while the exchanges ended.
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("statusLine"))
                ->text()
                .startsWith(QStringLiteral("Stopping the survey")));
    pDialog.reset();
    // No exchange outlives the dialog, and the survey stopped where it was.
    QCOMPARE(Instance::GetLiveCount(), 0);
    int nAnswered = 0;
    for (size_t i = 0; i < fleet.cameras.Size(); ++i) {
        nAnswered += fleet.cameras.Stats(i).nAnswered;
    }
    QCOMPARE(CountBoxes(watcher, kCompleted), 0);
    QVERIFY(nAnswered <= 10);
}

void CorvaneDlgTest::TeardownDropsTheCallsQueuedForTheDialog() {
    Fleet fleet(3);
    CountingDlg dialog(Arguments({"admin", "admin"}), fleet.Settings());
    auto* pExport = dialog.findChild<QPushButton*>(QStringLiteral("exportButton"));
    // The start only: the dispatcher then posts its calls to this thread, which does not run its
    // queue.
    QCoreApplication::sendPostedEvents(&dialog);
    QCOMPARE(ShownRows(*Table(dialog)), 3);
    QVERIFY(dialog.postedCalls.WaitFor(1, std::chrono::milliseconds(kSurveyTimeoutMs)));
    dialog.reject();
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    // The calls the dispatcher had posted are dropped: the export button was never disabled.
    QCoreApplication::processEvents();
    QVERIFY(pExport->isEnabled());
    QCOMPARE(RowsWithResult(dialog, kWaitingText), 0);
}

void CorvaneDlgTest::RowsShowTheirClassAndReason_data() {
    QTest::addColumn<CamSim::CameraConfig>("camera");
    QTest::addColumn<int>("nClass");
    QTest::addColumn<QString>("strToolTip");
    auto camera = [](CamSim::Answer answer, int nStatus = 200, std::string strBody = "") {
        CamSim::CameraConfig config;
        config.answer = answer;
        config.nStatus = nStatus;
        config.strBody = std::move(strBody);
        return config;
    };
    CamSim::CameraConfig wrongPassword;
    wrongPassword.strPassword = "other";
    CamSim::CameraConfig untrusted;
    untrusted.tls = CamSim::Tls::SelfSigned;
    QTest::newRow("licence") << camera(CamSim::Answer::Licensed) << int(RowClass::Licensed)
                             << "Licensed: answered";
    QTest::newRow("no licence") << camera(CamSim::Answer::NoLicense) << int(RowClass::Unlicensed)
                                << "Not licensed: answered";
    QTest::newRow("password refused")
        << wrongPassword << int(RowClass::Login) << "Login problem: login rejected";
    // A licence text in an answer cut short, or under an error status, is no licence answer.
    QTest::newRow("body cut short")
        << camera(CamSim::Answer::ShortBody, 200, "VCA.Lc0.licenseinfo=VCA-PART")
        << int(RowClass::Failed) << "Failed: answer cut short";
    QTest::newRow("error status") << camera(CamSim::Answer::Custom, 500,
                                            "VCA.Lc0.licenseinfo=VCA-ERR")
                                  << int(RowClass::Failed) << "Failed: HTTP status 500";
    QTest::newRow("refused") << camera(CamSim::Answer::Closed) << int(RowClass::Failed)
                             << "Failed: connection refused";
    QTest::newRow("untrusted certificate")
        << untrusted << int(RowClass::Failed) << "Failed: TLS certificate not trusted";
}

void CorvaneDlgTest::RowsShowTheirClassAndReason() {
    QFETCH(CamSim::CameraConfig, camera);
    QFETCH(int, nClass);
    QFETCH(QString, strToolTip);
    ScratchDir dir;
    CamSim::Fleet cameras;
    cameras.Add(camera);
    cameras.WriteList(dir.Path() + "/cameras.txt");
    ModalWatcher watcher;
    CorvaneDlg dialog(Arguments({"admin", "admin"}),
                      SettingsForList(dir, dir.Path() + "/cameras.txt"));
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    const ResultsView& view = *Table(dialog);
    QCOMPARE(CellData(view, 0, 4, kRowClassRole).toInt(), nClass);
    QCOMPARE(CellData(view, 0, 0, kRowStageRole).toInt(), int(RowStage::Done));
    QVERIFY(!CellData(view, 0, 4, Qt::DecorationRole).value<QIcon>().isNull());
    // The class's tint behind every cell of a finished row.
    QCOMPARE(CellData(view, 0, 1, Qt::BackgroundRole).value<QColor>(),
             RowClassTint(static_cast<RowClass>(nClass), view.palette()));
    QCOMPARE(CellData(view, 0, 4, Qt::ToolTipRole).toString(), strToolTip);
    QCOMPARE(CellData(view, 0, 4, Qt::AccessibleDescriptionRole).toString(), strToolTip);
}

void CorvaneDlgTest::PendingRowsTellQueuedFromAsked() {
    // Ten cameras hold their answers, so the eleventh waits for its turn.
    Fleet fleet(11, 24h);
    ModalWatcher watcher;
    CorvaneDlg dialog(Arguments({"admin", "admin"}), fleet.Settings());
    dialog.show();
    const ResultsView& view = *Table(dialog);
    QVERIFY(QTest::qWaitFor([&] { return RowsWithResult(dialog, kWaitingText) == 10; },
                            kSurveyTimeoutMs));
    // Running rows have the clock and italics, the queued one the ring and the placeholder's
    // colour.
    const QIcon clock = RowClassIcon(RowClass::Pending, view.palette());
    const QIcon ring = QueuedRowIcon(view.palette());
    for (int nRow = 0; nRow < 11; ++nRow) {
        const bool bRunning = nRow < 10;
        QCOMPARE(CellData(view, nRow, 4, kRowClassRole).toInt(), int(RowClass::Pending));
        QCOMPARE(CellData(view, nRow, 4, kRowStageRole).toInt(),
                 int(bRunning ? RowStage::Running : RowStage::Queued));
        QCOMPARE(CellData(view, nRow, 4, Qt::ToolTipRole).toString(),
                 bRunning ? QStringLiteral("Pending: being asked")
                          : QStringLiteral("Pending: not yet queried"));
        QCOMPARE(CellData(view, nRow, 4, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
                 (bRunning ? clock : ring).pixmap(16).toImage());
        QCOMPARE(CellData(view, nRow, 0, Qt::ForegroundRole).isValid(), !bRunning);
    }
    fleet.cameras.Stop();
    dialog.reject();
}

void CorvaneDlgTest::EnterOpensTheDetailsInsteadOfClosing() {
    Fleet fleet(3);
    ModalWatcher watcher;
    CorvaneDlg dialog(Arguments({"admin", "admin"}), fleet.Settings());
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    ResultsView& view = *Table(dialog);
    view.setFocus();
    view.setCurrentIndex(view.model()->index(1, 0));
    QTest::keyClick(&view, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    auto* pDetails = dialog.findChild<RowDetailsDlg*>();
    QVERIFY(pDetails != nullptr && pDetails->isVisible());
    QCOMPARE(pDetails->Text(), RowDetailsText(dialog.Logic().Results(), 1));
    QVERIFY(pDetails->Text().contains(QString::fromStdString(fleet.cameras.Camera(1).strLicence)));
    // The details follow the current row.
    view.setCurrentIndex(view.model()->index(2, 0));
    QCOMPARE(pDetails->Row(), 2);
    // Enter elsewhere does nothing either.
    auto* pFilter = dialog.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
    QTest::keyClick(pFilter, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Enter);
    QVERIFY(dialog.isVisible());
}

void CorvaneDlgTest::DiscardingUnexportedResultsAsksFirst() {
    Fleet fleet(2);
    const QString strQuestion =
        QStringLiteral("The results have not been exported.\nDiscard them?");
    {
        ModalWatcher watcher;
        CorvaneDlg dialog(Arguments({"admin", "admin"}), fleet.Settings());
        dialog.show();
        QVERIFY(WaitForCompletion(dialog, watcher));
        // Cancelled: the dialog stays, with its results.
        watcher.strPress = QStringLiteral("Cancel");
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(watcher.boxes.size(), size_t{2});
        QCOMPARE(watcher.boxes[1].strText, strQuestion);
        QStringList buttons = watcher.boxes[1].buttons;  // in the platform's order
        buttons.sort();
        QCOMPARE(buttons, QStringList({"&Discard", "Cancel"}));
        QCOMPARE(watcher.boxes[1].strCheckBox, QStringLiteral("&Don't ask again"));
        QVERIFY(dialog.isVisible());
        // Discarded with "Don't ask again" ticked: one question, then closed.
        watcher.strPress = QStringLiteral("Discard");
        watcher.bTick = true;
        dialog.close();
        QCOMPARE(watcher.boxes.size(), size_t{3});
        QVERIFY(!dialog.isVisible());
    }
    // Not asked again.
    ModalWatcher watcher;
    CorvaneDlg dialog(Arguments({"admin", "admin"}), fleet.Settings());
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(CountBoxes(watcher, strQuestion), 0);
}

void CorvaneDlgTest::RetryFailedAsksTheFailedRowsAgain() {
    ScratchDir dir;
    CamSim::Fleet cameras;
    cameras.Add(CamSim::CameraConfig());
    CamSim::CameraConfig failing;
    failing.answer = CamSim::Answer::Custom;
    failing.nStatus = 500;
    cameras.Add(failing);
    cameras.Add(CamSim::CameraConfig());
    cameras.WriteList(dir.Path() + "/cameras.txt");
    ModalWatcher watcher;
    CorvaneDlg dialog(Arguments({"admin", "admin"}),
                      SettingsForList(dir, dir.Path() + "/cameras.txt"));
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    auto* pRetry = dialog.findChild<QPushButton*>(QStringLiteral("retryButton"));
    QVERIFY(pRetry->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("loginButton"))->isEnabled());
    QVERIFY(
        watcher.boxes[0].strText.endsWith("Failed: 1, Pending: 0.\n\"Retry failed\" asks the 1 "
                                          "rows without a licence answer again."));
    std::vector<int> requests;
    for (size_t i = 0; i < cameras.Size(); ++i) {
        requests.push_back(cameras.Stats(i).nRequests);
    }
    // The row asked again starts over, queued; the others keep their results.
    pRetry->click();
    const ResultsView& view = *Table(dialog);
    QVERIFY(dialog.IsResurveying());
    QVERIFY(!pRetry->isEnabled());
    QCOMPARE(CellData(view, 1, 4, kRowStageRole).toInt(), int(RowStage::Queued));
    QCOMPARE(CellData(view, 0, 4, kRowClassRole).toInt(), int(RowClass::Licensed));
    // The status line counts it pending at once, not as the failure it was.
    QVERIFY2(dialog.findChild<QLabel*>(QStringLiteral("statusLine"))
                 ->text()
                 .endsWith("Failed: 0, Pending: 1."),
             qPrintable(dialog.findChild<QLabel*>(QStringLiteral("statusLine"))->text()));
    QTRY_VERIFY_WITH_TIMEOUT(CountBoxes(watcher, kCompleted) == 2 && !dialog.IsResurveying(),
                             kSurveyTimeoutMs);
    QCOMPARE(cameras.Stats(0).nRequests, requests[0]);
    QCOMPARE(cameras.Stats(2).nRequests, requests[2]);
    QVERIFY(cameras.Stats(1).nRequests > requests[1]);
    QCOMPARE(CellData(view, 1, 4, Qt::ToolTipRole).toString(), "Failed: HTTP status 500");
    QCOMPARE(ShownRows(view), 3);
    // The merged table is the one exported.
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());
    QCOMPARE(dialog.Logic().Results().GetReason(1).nStatus, 500);
}

void CorvaneDlgTest::ChangeLoginAsksTheRefusedRowsAgain() {
    ScratchDir dir;
    CamSim::Fleet cameras;
    cameras.Add(CamSim::CameraConfig());
    CamSim::CameraConfig other;
    other.strPassword = "other";
    other.strLicence = "VCA-OTHER";
    cameras.Add(other);
    cameras.WriteList(dir.Path() + "/cameras.txt");
    ModalWatcher watcher;
    watcher.loginSteps.push_back([](LoginDlg& dlg) {
        QTest::keyClicks(dlg.findChild<QLineEdit*>(QStringLiteral("idEdit")), "admin");
        QTest::keyClicks(dlg.findChild<QLineEdit*>(QStringLiteral("pwEdit")), "other");
        dlg.findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    });
    CorvaneDlg dialog(Arguments({"admin", "admin"}),
                      SettingsForList(dir, dir.Path() + "/cameras.txt"));
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    const ResultsView& view = *Table(dialog);
    QCOMPARE(ShownCell(view, 1, 4), ToQString(kInvalidLogin));
    auto* pLogin = dialog.findChild<QPushButton*>(QStringLiteral("loginButton"));
    QVERIFY(pLogin->isEnabled());
    const int nLicensedRequests = cameras.Stats(0).nRequests;
    pLogin->click();
    QCOMPARE(watcher.nLoginsSeen, 1);
    QTRY_VERIFY_WITH_TIMEOUT(CountBoxes(watcher, kCompleted) == 2 && !dialog.IsResurveying(),
                             kSurveyTimeoutMs);
    QCOMPARE(ShownCell(view, 1, 4), QStringLiteral("VCA-OTHER\r\n"));
    QCOMPARE(CellData(view, 1, 4, kRowClassRole).toInt(), int(RowClass::Licensed));
    QCOMPARE(cameras.Stats(0).nRequests, nLicensedRequests);
    QVERIFY(!pLogin->isEnabled());
}

void CorvaneDlgTest::UnusableListOffersAnother_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("strWhy");  // after the list's path
    QTest::newRow("empty") << QByteArray() << " holds no devices.\nChoose another list.";
    QTest::newRow("a text that is no list")
        << QByteArray("Read me first.\nThis file lists nothing.\n")
        << " is not a device list: none of its lines gives an IP, a port, a Mac or a USN.\n"
           "Choose another list.";
}

void CorvaneDlgTest::UnusableListOffersAnother() {
    QFETCH(QByteArray, list);
    QFETCH(QString, strWhy);
    ScratchDir dir;
    const std::string strList = dir.Write("list.txt", list.toStdString());
    ModalWatcher watcher;
    StandInDlg dialog(Arguments({"admin", "admin"}), SettingsForList(dir, strList));
    dialog.show();
    QVERIFY(WaitForListRefusal(dialog, watcher));
    QCOMPARE(watcher.boxes[0].strText, QString::fromStdString(strList) + strWhy);
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
    // Cancelled: an empty table, a bar that counts none of the refused list's lines, nothing to
    // export, and no completion message.
    QCoreApplication::processEvents();
    QCOMPARE(ShownRows(*Table(dialog)), 0);
    QCOMPARE(dialog.findChild<QProgressBar*>(QStringLiteral("progress"))->text(),
             QStringLiteral("0 / 0"));
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("exportButton"))->isEnabled());
    QCOMPARE(watcher.boxes.size(), size_t{1});
}

void CorvaneDlgTest::OpenListSurveysAnotherList() {
    Fleet first(2);
    Fleet second(3);
    ModalWatcher watcher;
    StandInDlg dialog(Arguments({"admin", "admin"}), first.Settings());
    dialog.show();
    QVERIFY(WaitForCompletion(dialog, watcher));
    // Another list, with the same login; the results not exported are discarded after the
    // question.
    const QString strSecond = QString::fromStdString(second.dir.Path() + "/VCAList.txt");
    dialog.listAnswers = {strSecond};
    watcher.strPress = QStringLiteral("Discard");
    dialog.OpenList();
    QCOMPARE(dialog.listStarts, QStringList{QString::fromStdString(first.dir.Path())});
    QVERIFY(
        QTest::qWaitFor([&] { return CountBoxes(watcher, kCompleted) == 2; }, kSurveyTimeoutMs));
    QCOMPARE(CountBoxes(watcher, QStringLiteral("The results have not been exported.")), 1);
    QCOMPARE(watcher.nLoginsSeen, 0);
    VerifyTableMatchesFleet(dialog, second.cameras);
    // The next chooser starts at the list surveyed last; cancelled, the table stays.
    dialog.OpenList();
    QCOMPARE(dialog.listStarts.size(), 2);
    QCOMPARE(dialog.listStarts[1], strSecond);
    VerifyTableMatchesFleet(dialog, second.cameras);
}

int main(int argc, char** argv) {
    return Corvane::Test::RunQtTest<CorvaneDlgTest>(argc, argv);
}
#include "corvanedlg_test.moc"
