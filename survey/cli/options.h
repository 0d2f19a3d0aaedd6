#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shard.h"
#include "surveylogic.h"

namespace Corvane::Cli {

/// The command line of corvane-cli. A path of "-" is stdin (--list) or stdout (the tables).
struct CliOptions {
    std::string strList;                                    ///< --list FILE
    std::string strTargets;                                 ///< --targets FILE
    unsigned nTargetsPort = 0;                              ///< --port N (0: none given)
    bool bTargetsHttps = false;                             ///< --https
    std::string strHtml;                                    ///< --html FILE
    bool bNoHtml = false;                                   ///< --no-html
    std::string strCsv;                                     ///< --csv FILE
    std::string strJson;                                    ///< --json FILE
    std::string strJsonl;                                   ///< --jsonl FILE
    std::string strCaFile;                                  ///< --cacert FILE
    bool bAllowBasicHttp = false;                           ///< --allow-basic-http
    std::string strPasswordFile;                            ///< --password-file FILE
    bool bPasswordStdin = false;                            ///< --password-stdin
    unsigned nConnectTimeoutMs = 3000;                      ///< --connect-timeout S
    unsigned nMaxTimeSeconds = 60;                          ///< --max-time S
    unsigned nParallel = SurveySettings::kDefaultParallel;  ///< -j, --parallel N
    ExchangeEngine engine = ExchangeEngine::Events;         ///< --engine threads|events
    std::string strNetrcFile;                               ///< --netrc-file FILE
    bool bInsecure = false;                                 ///< -k, --insecure
    bool bReasons = false;                                  ///< --reasons
    std::string strRetryFrom;                               ///< --retry-from REPORT.json
    std::vector<Reason> retryOn;                            ///< --retry-on REASON[,REASON...]
    bool bStrict = false;                                   ///< --strict
    bool bQuiet = false;                                    ///< -q, --quiet
    bool bVerbose = false;                                  ///< -v, --verbose
    std::vector<std::string> login;                         ///< ID and PW, at most two
    std::string strJournal;                                 ///< --journal FILE
    std::string strResume;                                  ///< --resume FILE
    std::optional<Shard> shard;                             ///< --shard I/N
    unsigned nShardFromEnv = 0;                             ///< --shard-from-env N (0: none)
    PacingSettings pacing;  ///< --rate, --per-host, --per-subnet, --retries
};

enum class ParseOutcome { Run, Help, Version, Error };

/// Parses the arguments; --help and --version end the parsing at once. Long options take their
/// value as the next argument or after '='; short ones as the next argument or the rest of the
/// argument (-j4), and flags may be bundled (-qk). "--" ends the options. Error (with strError
/// set, naming the option but never a value) for an unknown option, a missing, empty or out of
/// range value, more than one output on stdout, stdin asked for twice, a password given twice,
/// --targets with --list or --retry-from, --port or --https without --targets, --journal with
/// --resume, --resume with --retry-from, --shard with --shard-from-env, or more than two
/// arguments.
ParseOutcome ParseCliArgs(const std::vector<std::string>& args, CliOptions& options,
                          std::string& strError);

/// The usage text.
extern const char* const kUsage;

/// Reads a positive decimal number of seconds up to dMax, times dScale (1000: milliseconds),
/// rounded; false (nOut kept) for other text or a result below 1.
bool ParseSeconds(const std::string& strValue, double dMax, double dScale, unsigned& nOut);

/// Reads a whole decimal number from nMin to nMax; false (nOut kept) for anything else.
bool ParseCount(const std::string& strValue, unsigned nMin, unsigned nMax, unsigned& nOut);

}  // namespace Corvane::Cli
