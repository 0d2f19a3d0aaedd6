// corvane-cli: the survey in a terminal. Loads the device list, asks every camera for its VCA
// licence (at most ten at a time), shows each result as it arrives, then prints the table and
// writes the HTML report (and CSV or JSON when asked).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cliwindow.h"
#include "fdio.h"
#include "login.h"
#include "options.h"
#include "quarn/convert.h"
#include "quarn/version.h"
#include "surveylogic.h"
#include "tables.h"
#include "terminal.h"

namespace {

using namespace Corvane;
using namespace Corvane::Cli;

constexpr int kExitAnswered = 0;
constexpr int kExitUnanswered = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& strMessage) {
    fprintf(stderr, "corvane-cli: %s\n", strMessage.c_str());
    return kExitUsage;
}

/// The login of the arguments, what is missing of it asked on the terminal. False, with a
/// message, when there is none or it holds control characters.
bool TakeLogin(const CliOptions& options, std::wstring& strID, std::wstring& strPW) {
    strID = options.login.size() > 0 ? Quarn::utf8_to_tcs(options.login[0]) : L"";
    strPW = options.login.size() > 1 ? Quarn::utf8_to_tcs(options.login[1]) : L"";
    if (strID.empty() || strPW.empty()) {
        switch (AskLogin(strID, strPW)) {
            case LoginOutcome::NoTerminal:
                Fail("no terminal to ask for the ID and password; give them as arguments");
                return false;
            case LoginOutcome::Cancelled:
                Fail("no login given");
                return false;
            case LoginOutcome::Given:
                break;
        }
    }
    if (HasControlCharacter(strID) || HasControlCharacter(strPW)) {
        Fail("the ID and the password must not hold control characters");
        return false;
    }
    return true;
}

/// The survey's list and exchange settings of the options.
SurveySettings Settings(const CliOptions& options) {
    SurveySettings settings;
    settings.strListFile = Quarn::utf8_to_tcs(options.strList);
    settings.query.strCaFile = options.strCaFile;
    settings.query.bAllowBasicHttp = options.bAllowBasicHttp;
    return settings;
}

/// Runs the dialog thread's queue until every device has its result, then ends the survey.
void RunToEnd(SurveyLogic& logic, CliWindow& window) {
    window.Queue().RunUntil([&] { return logic.IsComplete(); },
                            DialogQueue::Clock::time_point::max());
    window.EndProgress();
    logic.Teardown();
}

/// Names on stderr the cameras that asked for Basic credentials over plain HTTP, which were not
/// sent, and how to send them.
void NoteBasicWithheld(const SurveyLogic& logic) {
    if (logic.GetBasicWithheld().empty()) {
        return;
    }
    std::string strNote =
        "corvane-cli: these cameras asked for Basic credentials over plain HTTP, which carries the "
        "password in clear text; it was not sent (--allow-basic-http sends it):\n";
    for (const auto& [strIP, strPort] : logic.GetBasicWithheld()) {
        strNote += "  " + Quarn::tcs_to_utf8(EscapeLine(strIP, 255)) + " port " +
                   Quarn::tcs_to_utf8(EscapeLine(strPort, 255)) + "\n";
    }
    fputs(strNote.c_str(), stderr);
}

/// Writes the extra tables that were asked for; false (with a message) when one cannot be written.
bool WriteExtras(const CliOptions& options, const ResultTable& table) {
    const std::pair<const std::string*, void (*)(const ResultTable&, FdWriter&)> extras[] = {
        {&options.strCsv, WriteCsv}, {&options.strJson, WriteJson}};
    for (const auto& extra : extras) {
        const std::string* pPath = extra.first;
        const auto fnWrite = extra.second;
        int nError = pPath->empty()
                         ? 0
                         : WriteFileReplacing(*pPath, [&](FdWriter& out) { fnWrite(table, out); });
        if (nError != 0) {
            Fail("cannot write " + *pPath + ": " + strerror(nError));
            return false;
        }
    }
    return true;
}

/// Prints the table, names the cameras that got no Basic credentials, and writes the HTML report
/// and the extra tables; false (with a message) when a file cannot be written.
bool WriteOutcome(const CliOptions& options, SurveyLogic& logic, CliWindow& window) {
    window.Print(FormatTable(logic.Results()));
    NoteBasicWithheld(logic);
    bool bReported = options.strHtml.empty() ? logic.Export()
                                             : logic.ExportTo(Quarn::utf8_to_tcs(options.strHtml));
    if (!bReported) {
        Fail("cannot write the HTML report " + logic.ExportError() +
             " (--html FILE chooses where)");
        return false;
    }
    return WriteExtras(options, logic.Results());
}

int Run(const CliOptions& options) {
    std::wstring strID;
    std::wstring strPW;
    if (!TakeLogin(options, strID, strPW)) {
        return kExitUsage;
    }
    if (!options.strCaFile.empty() && access(options.strCaFile.c_str(), R_OK) != 0) {
        return Fail("cannot read " + options.strCaFile);
    }
    CliWindow window(isatty(STDOUT_FILENO) != 0);
    SurveyLogic logic(window, Settings(options));
    window.ShowResults(logic.Results());
    logic.SetLogin(strID, strPW);
    if (!logic.StartSurvey()) {
        return window.ShowedWarning() ? kExitUsage : Fail("the device list holds no device");
    }
    RunToEnd(logic, window);
    if (!WriteOutcome(options, logic, window)) {
        return kExitUsage;
    }
    return logic.Results().AllAnswered() ? kExitAnswered : kExitUnanswered;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away early (`| head`) must not stop the reports: writes to it then fail
    // with EPIPE and printing stops.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string strError;
    switch (ParseCliArgs(args, options, strError)) {
        case ParseOutcome::Help:
            fputs(kUsage, stdout);
            return kExitAnswered;
        case ParseOutcome::Version:
            printf("corvane-cli %s\n", QUARN_VERSION_STRING);
            return kExitAnswered;
        case ParseOutcome::Error:
            fprintf(stderr, "corvane-cli: %s\n%s", strError.c_str(), kUsage);
            return kExitUsage;
        case ParseOutcome::Run:
            break;
    }
    return Run(options);
}
