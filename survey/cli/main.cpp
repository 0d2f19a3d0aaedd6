// corvane-cli: the survey in a terminal. Loads the device list, asks every camera for its VCA
// licence (ten at a time unless -j says otherwise), shows the progress and each result on
// stderr, then prints the table on stdout and writes the HTML report (and CSV, JSON or JSON
// lines when asked).

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "credentials.h"
#include "diff.h"
#include "discover.h"
#include "filelimit.h"
#include "login.h"
#include "merge.h"
#include "options.h"
#include "quarn/version.h"
#include "run.h"
#include "signals.h"
#include "status.h"

namespace {

using namespace Corvane;
using namespace Corvane::Cli;

/// Lowers -j to what the open-file limit (raised to its hard limit first) holds, with a warning.
void FitParallelToFiles(CliOptions& options) {
    rlim_t nLimit = RaiseFileLimit();
    size_t nPerExchange = FilesPerExchange(options.engine);
    size_t nFit = ParallelWithin(options.nParallel, nLimit, OpenFiles(), nPerExchange);
    if (nFit < options.nParallel) {
        fprintf(stderr,
                "corvane-cli: warning: -j %u lowered to %zu: the open-file limit (%llu) holds no "
                "more exchanges at once (%zu descriptors each)\n",
                options.nParallel, nFit, static_cast<unsigned long long>(nLimit), nPerExchange);
        options.nParallel = static_cast<unsigned>(nFit);
    }
}

/// Runs a subcommand on the arguments after its name; returns the exit status.
using SubcommandRun = int (*)(const std::vector<std::string>&);

/// The subcommand that argv[1] names, or null for a survey's command line.
SubcommandRun SubcommandOf(int argc, char** argv) {
    struct Subcommand {
        std::string_view strName;
        SubcommandRun fnRun;
    };
    static constexpr Subcommand kSubcommands[] = {
        {"discover", RunDiscover}, {"convert", RunConvert}, {"diff", RunDiff}, {"merge", RunMerge}};
    if (argc < 2) {
        return nullptr;
    }
    for (const Subcommand& sub : kSubcommands) {
        if (sub.strName == argv[1]) {
            return sub.fnRun;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // The process holds the login from its start: no core dump, no tracing by the user's other
    // processes.
    ProtectCredentials();
    SetUpSignals();
    if (auto fnRun = SubcommandOf(argc, argv)) {
        return fnRun(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string strError;
    ParseOutcome outcome = ParseCliArgs(args, options, strError);
    WipeLoginArguments(argc, argv, args, options);
    switch (outcome) {
        case ParseOutcome::Help:
            fputs(kUsage, stdout);
            fputs(kInventoryFormats, stdout);
            return kExitAnswered;
        case ParseOutcome::Version:
            printf("corvane-cli %s\n", QUARN_VERSION_STRING);
            return kExitAnswered;
        case ParseOutcome::Error:
            fprintf(stderr, "corvane-cli: %s\nTry 'corvane-cli --help' for more information.\n",
                    strError.c_str());
            return kExitUsage;
        case ParseOutcome::Run:
            break;
    }
    FitParallelToFiles(options);
    try {
        return Run(options)();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
