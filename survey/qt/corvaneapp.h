#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include "surveylogic.h"

namespace Corvane {

/// What corvane's command line asks for: options first, then the login.
struct CommandLine {
    bool bHelp = false;     ///< --help or -h: print kUsage and exit
    bool bVersion = false;  ///< --version: print the version and exit
    QString strList;        ///< --list FILE: the device list; empty: VCAList.txt beside the program
    QString strCaFile;      ///< --cacert FILE: trusted CA certificates (PEM); empty: the system's
    QStringList login;      ///< the arguments after the options: ID and PW
    QString strError;       ///< why the command line cannot be used; empty when it can
};

/// corvane's usage, as --help prints it.
extern const char* const kUsage;

/// Reads the arguments that follow the program's name: --help (-h), --version, --list FILE and
/// --cacert FILE (or --list=FILE, --cacert=FILE), up to the first other argument or "--"; what
/// follows is the login. An unknown option or an option without its file sets strError and ends
/// the reading.
CommandLine ParseCommandLine(const QStringList& arguments);

/// Prints what --help or --version asks for, on the standard output; false when the command line
/// asks for neither.
bool PrintInformation(const CommandLine& commandLine);

/// The survey's settings for a command line: its list and its CA file, the list read whole as
/// corvane-cli reads it (up to kWholeListCapacity, refused beyond; a NUL byte that ends it early
/// is named in a warning); the rest as default.
SurveySettings SurveySettingsFor(const CommandLine& commandLine);

/// The Corvane application: runs the main dialog modally; the program ends when it closes.
class CorvaneApp : public QApplication {
    Q_OBJECT

public:
    CorvaneApp(int& argc, char** argv);

    /// Runs the main dialog with the command line's login, list and CA file (what remains of
    /// the arguments once Qt has taken its own) and returns the exit status: 0, or 2 for a
    /// command line that cannot be used (with a message on the standard error).
    int Run();
};

}  // namespace Corvane
