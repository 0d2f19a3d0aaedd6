// corvane-cli merge: each camera's newest final result of the inputs, the conflicts on stderr.

#include "merge.h"

#include <unistd.h>

#include "fdio.h"
#include "quarn/convert.h"
#include "reportmerge.h"
#include "status.h"
#include "subargs.h"
#include "tables.h"

namespace Corvane::Cli {

const char* const kMergeUsage =
    "usage: corvane-cli merge [-o OUT.json] INPUT...\n"
    "Merges --json reports and --journal files (of shards, sites or resumed runs) into one\n"
    "report: one row per camera (its IP and port as the inputs write them), in the order the\n"
    "inputs first give it. A camera in several inputs keeps its newest final result (by its\n"
    "arrival time; a final result beats \"not surveyed\"); two results of one camera that\n"
    "arrived at the same time and differ are a conflict, named on stderr and settled\n"
    "alike on every run: the result text, then the reason key, that sorts first wins. The\n"
    "report records each input's file, start, host and number of rows (merged); the rows'\n"
    "inventory columns (extra, of --targets) are not carried over.\n"
    "  -o, --output FILE  the merged report (default: stdout)\n"
    "  -q, --quiet        no summary on stderr (conflicts and torn lines are still named)\n"
    "  -h, --help         print this text and exit\n"
    "Exit status: 0 written, 2 usage error, an input that cannot be read or an output that\n"
    "cannot be written, 141 stdout lost its reader.\n";

namespace {

struct MergeCommand {
    std::string strOutput = "-";
    bool bQuiet = false;
    bool bHelp = false;
};

/// Names each conflict and torn line on stderr.
void NoteTrouble(const std::vector<MergeInput>& inputs, const MergedRows& merged) {
    for (const MergeInput& input : inputs) {
        if (input.nTornBytes != 0) {
            fprintf(stderr, "corvane-cli merge: %s: its torn last line (%zu bytes) is left out\n",
                    input.strName.c_str(), input.nTornBytes);
        }
    }
    for (const MergeConflict& conflict : merged.conflicts) {
        fprintf(stderr,
                "corvane-cli merge: conflict: %s port %s: \"%s\" of %s kept, \"%s\" of %s "
                "dropped (same arrival)\n",
                Quarn::tcs_to_utf8(EscapeLine(conflict.strIP, 200)).c_str(),
                Quarn::tcs_to_utf8(EscapeLine(conflict.strPort, 200)).c_str(),
                Quarn::tcs_to_utf8(EscapeLine(conflict.strKept, 200)).c_str(),
                inputs[conflict.nKept].strName.c_str(),
                Quarn::tcs_to_utf8(EscapeLine(conflict.strDropped, 200)).c_str(),
                inputs[conflict.nDropped].strName.c_str());
    }
}

/// Writes the merged report into its file, opened before the inputs were read, or on stdout; the
/// exit status.
int WriteMerged(const std::string& strOutput, ReplacingFile& file,
                const std::vector<MergeInput>& inputs, const MergedRows& merged) {
    if (strOutput == "-") {
        FdWriter out(STDOUT_FILENO);
        WriteMergedReport(inputs, merged, out);
        return EndStdout(out);
    }
    WriteMergedReport(inputs, merged, file.Writer());
    if (int nError = file.Commit(); nError != 0) {
        return CannotWrite(strOutput, nError);
    }
    return kExitAnswered;
}

/// "1 camera" or "<n> cameras" for the noun's singular.
std::string Counted(size_t nCount, const char* pszNoun) {
    return std::to_string(nCount) + " " + pszNoun + (nCount == 1 ? "" : "s");
}

}  // namespace

int RunMerge(const std::vector<std::string>& args) {
    MergeCommand command;
    std::vector<SubOption> options = {{{"-h", "--help"}, false, SetsFlag(command.bHelp)},
                                      {{"-q", "--quiet"}, false, SetsFlag(command.bQuiet)},
                                      {{"-o", "--output"}, true, [&](const std::string& s) {
                                           command.strOutput = s;
                                           return !s.empty();
                                       }}};
    std::vector<std::string> operands;
    std::string strError;
    if (ParseSubArgs(args, options, operands, strError) && !command.bHelp && operands.empty()) {
        strError = "no input: give the reports or journals to merge";
    }
    if (!strError.empty()) {
        return RefuseSubArgs("merge", strError);
    }
    if (command.bHelp) {
        fputs(kMergeUsage, stdout);
        return kExitAnswered;
    }
    ReplacingFile file;
    if (command.strOutput != "-") {
        if (int nError = file.Open(command.strOutput); nError != 0) {
            return CannotWrite(command.strOutput, nError);
        }
    }
    std::vector<MergeInput> inputs(operands.size());
    for (size_t i = 0; i < operands.size(); ++i) {
        if (!ReadMergeInput(operands[i], inputs[i], strError)) {
            return Fail("cannot read " + operands[i] + ": " + strError);
        }
    }
    MergedRows merged = MergeRows(inputs);
    NoteTrouble(inputs, merged);
    if (!command.bQuiet) {
        fprintf(stderr, "corvane-cli merge: %s from %s, %s\n",
                Counted(merged.rows.size(), "camera").c_str(),
                Counted(inputs.size(), "input").c_str(),
                Counted(merged.conflicts.size(), "conflict").c_str());
    }
    return WriteMerged(command.strOutput, file, inputs, merged);
}

}  // namespace Corvane::Cli
