// corvane-cli diff: what changed between two --json reports, as a summary or as JSON.

#include "diff.h"

#include <unistd.h>

#include <algorithm>

#include "fdio.h"
#include "quarn/convert.h"
#include "status.h"
#include "subargs.h"
#include "tables.h"

namespace Corvane::Cli {

const char* const kDiffUsage =
    "usage: corvane-cli diff [--json] OLD.json NEW.json\n"
    "Compares two reports of --json camera by camera: a camera is its IP and port as the\n"
    "reports write them, and where both rows give a serial number (usn) the numbers must agree\n"
    "(else the camera at that address is gone and a new one is there). Tells the licences\n"
    "gained, lost and changed (with both texts) of the cameras that answered both times, the\n"
    "cameras new and gone, and those now failing (answered before, not now) and now answering.\n"
    "  --json       the changes as JSON on stdout instead of the summary: old and new (started,\n"
    "               cameras), counts (by change) and changes, each with change, ip, port, usn\n"
    "               and the rows old and new as the report writes them (null where none)\n"
    "  -h, --help   print this text and exit\n"
    "Exit status: 0 nothing changed, 1 something did, 2 usage error or a report that cannot be\n"
    "read, 141 stdout lost its reader.\n";

namespace {

constexpr size_t kMaxShown = 200;

/// A row's state for the summary: its licence in quotes, or its result and reason key.
std::string StateText(const ReportRow& row) {
    if (std::optional<std::wstring> licence = RowLicence(row)) {
        return "\"" + Quarn::tcs_to_utf8(EscapeLine(*licence, kMaxShown)) + "\"";
    }
    std::string str = Quarn::tcs_to_utf8(DisplayText(CellText(row.strResult), kMaxShown));
    return row.reason.reason == Reason::None ? str
                                             : str + " (" + ReasonKey(row.reason.reason) + ")";
}

/// The camera of a change: address, port and serial number.
std::string CameraText(const ReportChange& change) {
    const ReportRow& row = change.Row();
    std::wstring strSerial =
        row.strUSN.empty() && change.oldRow ? change.oldRow->strUSN : row.strUSN;
    std::string str = Quarn::tcs_to_utf8(EscapeLine(row.strIP, kMaxShown)) + " port " +
                      Quarn::tcs_to_utf8(EscapeLine(row.strPort, kMaxShown));
    return strSerial.empty()
               ? str
               : str + " serial " + Quarn::tcs_to_utf8(EscapeLine(strSerial, kMaxShown));
}

/// What a change's line tells after the camera.
std::string ChangeText(const ReportChange& change) {
    switch (change.change) {
        case CameraChange::Gained:
        case CameraChange::New:
            return StateText(*change.newRow);
        case CameraChange::Lost:
        case CameraChange::Gone:
            return "was " + StateText(*change.oldRow);
        case CameraChange::Changed:
            return StateText(*change.oldRow) + " -> " + StateText(*change.newRow);
        case CameraChange::Failing:
        case CameraChange::Answering:
            break;
    }
    return StateText(*change.newRow) + ", was " + StateText(*change.oldRow);
}

/// The options of diff and what they fill.
struct DiffCommand {
    bool bJson = false;
    bool bHelp = false;
};

/// Reads one report; false with a message.
bool ReadReport(const std::string& strPath, std::vector<ReportRow>& rows, std::string& strStarted) {
    std::string strError;
    if (!ReadJsonReportFile(strPath, rows, strError, &strStarted)) {
        Fail("cannot read the report " + strPath + ": " + strError);
        return false;
    }
    return true;
}

}  // namespace

std::string DiffText(const std::vector<ReportChange>& changes, const DiffSides& sides) {
    std::string str = "corvane-cli diff: ";
    str += changes.empty()
               ? std::string("no changes")
               : std::to_string(changes.size()) + (changes.size() == 1 ? " change" : " changes");
    str += " between " + std::to_string(sides.nOldRows) +
           (sides.nOldRows == 1 ? " camera before and " : " cameras before and ") +
           std::to_string(sides.nNewRows) + " now";
    const char* pszSeparator = ": ";
    for (CameraChange kind : kCameraChanges) {
        auto nCount = std::count_if(changes.begin(), changes.end(),
                                    [&](const ReportChange& c) { return c.change == kind; });
        if (nCount > 0) {
            str += pszSeparator + std::to_string(nCount) + " " + CameraChangeKey(kind);
            pszSeparator = ", ";
        }
    }
    str += "\n";
    for (const ReportChange& change : changes) {
        std::string strKind = CameraChangeKey(change.change);
        strKind.resize(std::max<size_t>(strKind.size(), 10), ' ');
        str += strKind + CameraText(change) + ": " + ChangeText(change) + "\n";
    }
    return str;
}

int RunDiff(const std::vector<std::string>& args) {
    DiffCommand command;
    std::vector<SubOption> options = {{{"-h", "--help"}, false, SetsFlag(command.bHelp)},
                                      {{"--json"}, false, SetsFlag(command.bJson)}};
    std::vector<std::string> operands;
    std::string strError;
    if (ParseSubArgs(args, options, operands, strError) && !command.bHelp && operands.size() != 2) {
        strError =
            operands.size() < 2 ? "two reports needed: OLD.json NEW.json" : "more than two reports";
    }
    if (!strError.empty()) {
        return RefuseSubArgs("diff", strError);
    }
    if (command.bHelp) {
        fputs(kDiffUsage, stdout);
        return kExitAnswered;
    }
    std::vector<ReportRow> oldRows;
    std::vector<ReportRow> newRows;
    DiffSides sides;
    if (!ReadReport(operands[0], oldRows, sides.strOldStarted) ||
        !ReadReport(operands[1], newRows, sides.strNewStarted)) {
        return kExitUsage;
    }
    sides.nOldRows = oldRows.size();
    sides.nNewRows = newRows.size();
    std::vector<ReportChange> changes = DiffReports(oldRows, newRows);
    FdWriter out(STDOUT_FILENO);
    if (command.bJson) {
        WriteDiffJson(changes, sides, out);
    } else {
        out.Write(DiffText(changes, sides));
    }
    int nExit = EndStdout(out);
    return nExit != kExitAnswered || changes.empty() ? nExit : kExitUnanswered;
}

}  // namespace Corvane::Cli
