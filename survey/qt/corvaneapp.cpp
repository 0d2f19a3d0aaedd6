// corvane's command line and the application that runs the main dialog with it.

#include "corvaneapp.h"

#include <QIcon>
#include <cstdio>

#include "corvanedlg.h"
#include "dialogsupport.h"
#include "quarn/version.h"

namespace Corvane {

const char* const kUsage =
    "usage: corvane [--list FILE] [--cacert FILE] [ID [PW]]\n"
    "Asks every camera of the device list for its VCA licence and shows the answers in a\n"
    "dialog; a login dialog asks for the ID and PW when either is missing. Qt's standard options\n"
    "(-platform NAME, -display DISPLAY, ...) apply too.\n"
    "  --list FILE        the device list (default: VCAList.txt beside the program)\n"
    "  --cacert FILE      trust the CA certificates in FILE (PEM) instead of the system's\n"
    "  --help, --version  print this text, or the version, and exit\n";

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine commandLine;
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        const QString& strArgument = arguments[i];
        if (strArgument == QStringLiteral("--")) {
            ++i;
            break;
        }
        if (strArgument == QStringLiteral("--help") || strArgument == QStringLiteral("-h")) {
            commandLine.bHelp = true;
            continue;
        }
        if (strArgument == QStringLiteral("--version")) {
            commandLine.bVersion = true;
            continue;
        }
        if (!strArgument.startsWith(QStringLiteral("--"))) {
            break;
        }
        QString strName = strArgument.section(u'=', 0, 0);
        QString* pValue = strName == QStringLiteral("--list")     ? &commandLine.strList
                          : strName == QStringLiteral("--cacert") ? &commandLine.strCaFile
                                                                  : nullptr;
        if (pValue == nullptr) {
            commandLine.strError = QStringLiteral("unknown option ") + strArgument;
            return commandLine;
        }
        if (strArgument.contains(u'=')) {
            *pValue = strArgument.section(u'=', 1);
        } else if (i + 1 < arguments.size()) {
            *pValue = arguments[++i];
        }
        if (pValue->isEmpty()) {
            commandLine.strError = strName + QStringLiteral(" needs a file");
            return commandLine;
        }
    }
    commandLine.login = arguments.mid(i);
    return commandLine;
}

bool PrintInformation(const CommandLine& commandLine) {
    if (commandLine.bHelp) {
        std::fputs(kUsage, stdout);
    } else if (commandLine.bVersion) {
        std::printf("corvane %s\n", QUARN_VERSION_STRING);
    }
    return commandLine.bHelp || commandLine.bVersion;
}

SurveySettings SurveySettingsFor(const CommandLine& commandLine) {
    SurveySettings settings;
    settings.strListFile = ToWString(commandLine.strList);
    settings.list = {kWholeListCapacity, true, true};
    settings.query.strCaFile = commandLine.strCaFile.toStdString();
    return settings;
}

CorvaneApp::CorvaneApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Where the dialog keeps its settings (QSettings): the columns' widths, the last list, the
    // last report folder and whether to ask before discarding results.
    setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    setWindowIcon(QIcon(QStringLiteral(":/corvane/corvane.png")));
}

int CorvaneApp::Run() {
    QStringList arguments = CorvaneApp::arguments();
    CommandLine commandLine = ParseCommandLine(arguments.mid(1));
    if (!commandLine.strError.isEmpty()) {
        std::fprintf(stderr, "corvane: %s\n%s", qPrintable(commandLine.strError), kUsage);
        return 2;
    }
    if (PrintInformation(commandLine)) {
        return 0;
    }
    CorvaneDlg dialog(QStringList{arguments.value(0)} + commandLine.login,
                      SurveySettingsFor(commandLine));
    dialog.exec();
    return 0;
}

}  // namespace Corvane
