// corvane-cli's command line: the options, their values and the usage text.

#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "subargs.h"

namespace Corvane::Cli {

const char* const kUsage =
    "usage: corvane-cli [OPTION]... [--] [ID [PW]]\n"
    "Asks every camera of the device list for its VCA licence, ten at a time (-j).\n"
    "Input:\n"
    "  --list FILE        the device list, - for stdin (default: VCAList.txt here), at most\n"
    "                     64 MiB\n"
    "  --targets FILE     instead of --list: an inventory, - for stdin, at most 64 MiB: a\n"
    "                     device list, a host list (host[:port], [IPv6]:port, CIDR ranges) or\n"
    "                     CSV with a heading naming ip, port, mac, usn, https (the formats:\n"
    "                     below)\n"
    "  --port N           with --targets: the port of hosts, ranges and CSV rows without one\n"
    "                     (default 80, 443 with --https)\n"
    "  --https            with --targets: ask those over HTTPS\n"
    "  ID PW              the cameras' login; what is missing is asked on the terminal\n"
    "  --password-file FILE\n"
    "                     read the password from the first line of FILE\n"
    "  --password-stdin   read the password from the first line of stdin\n"
    "  --retry-from REPORT.json\n"
    "                     ask again only the cameras of an earlier --json report that gave no\n"
    "                     licence answer (taking their flags from the list where it has them);\n"
    "                     the outputs hold that report with the new results merged\n"
    "  --retry-on REASON[,REASON...]\n"
    "                     with --retry-from: ask again the rows with these reason keys instead\n"
    "                     (e.g. login-rejected once the login has changed)\n"
    "  --journal FILE     append the JSON line of each final result to FILE as it arrives, after\n"
    "                     a first line that identifies the run (the list's and the settings'\n"
    "                     digests, the shard; never the login); FILE must be new or empty; a\n"
    "                     kill -9 loses only the exchanges that were running\n"
    "  --resume FILE      continue the run of the journal FILE: ask only the cameras without a\n"
    "                     final result there (\"not surveyed\" is none) and append to it; a torn\n"
    "                     last line is dropped (and named), a journal of another list, other\n"
    "                     settings or another shard is refused with the reason; the outputs hold\n"
    "                     every row, the journal's and the new (--jsonl streams only the new)\n"
    "  --shard I/N        ask only the cameras of shard I of N (0-based, 0 <= I < N <= 65536):\n"
    "                     those whose FNV-1a 64 hash of \"IP|Port\" (the list's texts) mod N is I\n"
    "  --shard-from-env N as --shard with I from JOB_COMPLETION_INDEX (a Kubernetes Indexed\n"
    "                     Job's)\n"
    "  --strict           refuse a list with a line that has no IP or port, or a port that is\n"
    "                     not a number from 1 to 65535, or an inventory with a line that gives\n"
    "                     no such device (each such line is warned about)\n"
    "  --netrc-file FILE  per-camera logins: a camera whose IP, as the list writes it, has a\n"
    "                     machine entry (or the default entry) uses its login and password;\n"
    "                     the others use ID and PW, which are not asked for when the default\n"
    "                     entry has both\n"
    "Output (stdout holds the table, or only the one table written to -):\n"
    "  --html FILE        the HTML report (default: YYYY_MM_DD_hh_mm_ss.html here, UTC start)\n"
    "  --no-html          no HTML report\n"
    "  --csv FILE         also the table as CSV (UTF-8)\n"
    "  --json FILE        also the table as JSON (UTF-8); each row with its exact result, the\n"
    "                     licence without its line ends (licence), reason, status and https\n"
    "  --jsonl FILE       also one JSON object per result, as each arrives\n"
    "  --reasons          also the CSV's Reason, Status, Insecure, Arrived, Duration and\n"
    "                     Attempts columns\n"
    "  -q, --quiet        only the errors that stop the run on stderr\n"
    "  -v, --verbose      one line per result on stderr; at the end the cameras whose Basic\n"
    "                     login was withheld\n"
    "Exchange:\n"
    "  -j, --parallel N   cameras asked at once, 1 .. 1000 (default 10); lowered, with a\n"
    "                     warning, to what the open-file limit holds\n"
    "  --rate N           start at most N exchanges a second (retries too), 0.001 .. 100000:\n"
    "                     two starts are at least 1/N s apart\n"
    "  --per-host N       at most N exchanges at once with one host (its IP text), 1 .. 1000\n"
    "  --per-subnet /P[,/Q]:N\n"
    "                     at most N exchanges at once per IPv4 /P (1 .. 32) and per IPv6 /Q\n"
    "                     (1 .. 128, default /64), e.g. /24:4; host names are not grouped\n"
    "  --retries N        ask a camera again up to N times (0 .. 10, default 0) after a\n"
    "                     failure that can pass (connect-timeout, connection-refused,\n"
    "                     connect-failed, stalled, no-answer, local-resources), never after an\n"
    "                     answer such as login-rejected; retry k waits a random 0 .. min(30,\n"
    "                     2^(k-1)) s (full jitter) without holding a place; every attempt is\n"
    "                     counted (attempts in the JSON rows, Attempts with --reasons)\n"
    "  --engine E         what runs the exchanges: events (default; one event thread for\n"
    "                     all of them) or threads (a thread per camera, as the dialog does);\n"
    "                     the results are the same\n"
    "  --connect-timeout S  seconds to connect, TCP and TLS (default 3)\n"
    "  --max-time S       seconds one exchange may last (default 60)\n"
    "  --cacert FILE      trust the CA certificates in FILE (PEM) instead of the system's\n"
    "  -k, --insecure     do not check the cameras' certificates or their names (a warning on\n"
    "                     stderr; every exchange it let through is marked)\n"
    "  --allow-basic-http send Basic credentials over plain HTTP, or HTTPS that -k left\n"
    "                     unchecked, too, in clear text (without it a camera that asks for them\n"
    "                     gets nothing: \"Login withheld\", reason basic-withheld)\n"
    "  -h, --help         print this text and exit\n"
    "  -V, --version      print the version and exit\n"
    "Subcommands (each with its --help):\n"
    "  corvane-cli discover -o FILE        the cameras of the local networks (SSDP and\n"
    "                                      WS-Discovery) written as a device list\n"
    "  corvane-cli convert INPUT -o FILE   an inventory written as a device list\n"
    "  corvane-cli diff OLD.json NEW.json  what changed between two --json reports\n"
    "  corvane-cli merge -o OUT.json IN...  reports and journals (shards, sites, resumed runs)\n"
    "                                      merged: each camera's newest final result\n"
    "Reasons (the table's last column): ok, login-rejected, no-address, invalid-address,\n"
    "name-not-resolved, connection-refused, connect-failed, connect-timeout, tls-untrusted,\n"
    "tls-host-mismatch, tls-handshake, stalled, total-timeout, no-answer, http-status,\n"
    "answer-cut, truncated, login-unsupported, basic-withheld, basic-colon-id,\n"
    "local-resources, not-surveyed (see corvane-cli(1)).\n"
    "Every output path is checked before the first camera is asked. The first SIGINT, SIGTERM\n"
    "or SIGHUP stops starting cameras, keeps the running exchanges' results and writes every\n"
    "output, the rest \"not surveyed\"; a second one ends at once.\n"
    "Exit status: 0 every camera gave its licence or \"No license\" in a whole answer, 1 some\n"
    "camera did not, 2 usage, login, list or output error, 129 hung up (SIGHUP), 130\n"
    "interrupted (SIGINT), 141 an output on stdout lost its reader, 143 (SIGTERM).\n";

bool ParseSeconds(const std::string& strValue, double dMax, double dScale, unsigned& nOut) {
    double d = 0;
    const char* pEnd = strValue.data() + strValue.size();
    auto [p, ec] = std::from_chars(strValue.data(), pEnd, d);
    if (ec != std::errc() || p != pEnd || !(d > 0) || d > dMax || std::lround(d * dScale) < 1) {
        return false;
    }
    nOut = static_cast<unsigned>(std::lround(d * dScale));
    return true;
}

bool ParseCount(const std::string& strValue, unsigned nMin, unsigned nMax, unsigned& nOut) {
    const char* pEnd = strValue.data() + strValue.size();
    unsigned n = 0;
    auto [p, ec] = std::from_chars(strValue.data(), pEnd, n);
    if (ec != std::errc() || p != pEnd || n < nMin || n > nMax) {
        return false;
    }
    nOut = n;
    return true;
}

namespace {

enum class Kind { Flag, Value };

/// One option: its short letter (0: none), long name, and what it does with its value.
struct OptionSpec {
    char cShort;
    const char* pszLong;
    Kind kind;
    std::function<bool(const std::string&)> fnTake;  // false: the value is not valid
};

/// Reason keys separated by commas, each known.
bool ParseReasons(const std::string& strValue, std::vector<Reason>& reasons) {
    reasons.clear();
    for (size_t nStart = 0; nStart <= strValue.size();) {
        size_t nEnd = std::min(strValue.find(',', nStart), strValue.size());
        Reason reason = Reason::None;
        if (!ReasonFromKey(std::string_view(strValue).substr(nStart, nEnd - nStart), reason)) {
            return false;
        }
        reasons.push_back(reason);
        nStart = nEnd + 1;
    }
    return true;
}

/// A rate of starts: a positive decimal number up to 100000.
bool ParseRate(const std::string& strValue, double& dRate) {
    double d = 0;
    const char* pEnd = strValue.data() + strValue.size();
    auto [p, ec] = std::from_chars(strValue.data(), pEnd, d);
    if (ec != std::errc() || p != pEnd || !(d >= 0.001) || d > 100000) {
        return false;
    }
    dRate = d;
    return true;
}

/// "/P[,/Q]:N": the IPv4 and IPv6 prefixes and the limit of exchanges at once.
bool ParseSubnetLimit(const std::string& strValue, PacingSettings& pacing) {
    size_t nColon = strValue.rfind(':');
    if (nColon == std::string::npos || strValue.empty() || strValue[0] != '/') {
        return false;
    }
    std::string strPrefixes = strValue.substr(0, nColon);
    size_t nComma = strPrefixes.find(',');
    std::string strV6 = nComma == std::string::npos ? "/64" : strPrefixes.substr(nComma + 1);
    unsigned nPrefix4 = 0;
    unsigned nPrefix6 = 0;
    unsigned nLimit = 0;
    if (strV6.empty() || strV6[0] != '/' ||
        !ParseCount(strPrefixes.substr(1, nComma == std::string::npos ? nComma : nComma - 1), 1, 32,
                    nPrefix4) ||
        !ParseCount(strV6.substr(1), 1, 128, nPrefix6) ||
        !ParseCount(strValue.substr(nColon + 1), 1, 1000, nLimit)) {
        return false;
    }
    pacing.nPrefix4 = nPrefix4;
    pacing.nPrefix6 = nPrefix6;
    pacing.nPerSubnet = nLimit;
    return true;
}

/// "I/N".
bool ParseShardValue(const std::string& strValue, std::optional<Shard>& shard) {
    Shard parsed;
    std::string strIgnored;
    if (!ParseShard(strValue, parsed, strIgnored)) {
        return false;
    }
    shard = parsed;
    return true;
}

/// "threads" or "events".
bool ParseEngine(const std::string& strValue, ExchangeEngine& engine) {
    if (strValue != "threads" && strValue != "events") {
        return false;
    }
    engine = strValue == "threads" ? ExchangeEngine::Threads : ExchangeEngine::Events;
    return true;
}

bool SetPath(std::string& strTarget, const std::string& strValue) {
    strTarget = strValue;
    return !strValue.empty();
}

std::vector<OptionSpec> Specs(CliOptions& o, ParseOutcome& special) {
    auto path = [](std::string& str) {
        return [&str](const std::string& strValue) { return SetPath(str, strValue); };
    };
    return {
        {'h', "help", Kind::Flag,
         [&](const std::string&) { return special = ParseOutcome::Help, true; }},
        {'V', "version", Kind::Flag,
         [&](const std::string&) { return special = ParseOutcome::Version, true; }},
        {'q', "quiet", Kind::Flag, SetsFlag(o.bQuiet)},
        {'v', "verbose", Kind::Flag, SetsFlag(o.bVerbose)},
        {0, "list", Kind::Value, path(o.strList)},
        {0, "targets", Kind::Value, path(o.strTargets)},
        {0, "port", Kind::Value,
         [&](const std::string& s) { return ParsePort(s, o.nTargetsPort); }},
        {0, "https", Kind::Flag, SetsFlag(o.bTargetsHttps)},
        {0, "html", Kind::Value, path(o.strHtml)},
        {0, "no-html", Kind::Flag, SetsFlag(o.bNoHtml)},
        {0, "csv", Kind::Value, path(o.strCsv)},
        {0, "json", Kind::Value, path(o.strJson)},
        {0, "jsonl", Kind::Value, path(o.strJsonl)},
        {0, "cacert", Kind::Value, path(o.strCaFile)},
        {0, "allow-basic-http", Kind::Flag, SetsFlag(o.bAllowBasicHttp)},
        {0, "password-file", Kind::Value, path(o.strPasswordFile)},
        {0, "password-stdin", Kind::Flag, SetsFlag(o.bPasswordStdin)},
        {0, "connect-timeout", Kind::Value,
         [&](const std::string& s) { return ParseSeconds(s, 3600, 1000, o.nConnectTimeoutMs); }},
        {0, "max-time", Kind::Value,
         [&](const std::string& s) { return ParseSeconds(s, 86400, 1, o.nMaxTimeSeconds); }},
        {'j', "parallel", Kind::Value,
         [&](const std::string& s) {
             return ParseCount(s, 1, static_cast<unsigned>(SurveyLogic::kMaxParallel), o.nParallel);
         }},
        {0, "netrc-file", Kind::Value, path(o.strNetrcFile)},
        {0, "engine", Kind::Value, [&](const std::string& s) { return ParseEngine(s, o.engine); }},
        {'k', "insecure", Kind::Flag, SetsFlag(o.bInsecure)},
        {0, "reasons", Kind::Flag, SetsFlag(o.bReasons)},
        {0, "retry-from", Kind::Value, path(o.strRetryFrom)},
        {0, "retry-on", Kind::Value,
         [&](const std::string& s) { return ParseReasons(s, o.retryOn); }},
        {0, "strict", Kind::Flag, SetsFlag(o.bStrict)},
        {0, "journal", Kind::Value, path(o.strJournal)},
        {0, "resume", Kind::Value, path(o.strResume)},
        {0, "shard", Kind::Value,
         [&](const std::string& s) { return ParseShardValue(s, o.shard); }},
        {0, "shard-from-env", Kind::Value,
         [&](const std::string& s) { return ParseCount(s, 1, kMaxShards, o.nShardFromEnv); }},
        {0, "rate", Kind::Value,
         [&](const std::string& s) { return ParseRate(s, o.pacing.dRate); }},
        {0, "per-host", Kind::Value,
         [&](const std::string& s) { return ParseCount(s, 1, 1000, o.pacing.nPerHost); }},
        {0, "per-subnet", Kind::Value,
         [&](const std::string& s) { return ParseSubnetLimit(s, o.pacing); }},
        {0, "retries", Kind::Value,
         [&](const std::string& s) { return ParseCount(s, 0, 10, o.pacing.nRetries); }},
    };
}

/// The checks between options, once all are read; an empty text when they agree.
std::string Conflict(const CliOptions& o) {
    int nStdout = 0;
    for (const std::string* p : {&o.strCsv, &o.strJson, &o.strJsonl, &o.strHtml}) {
        nStdout += *p == "-";
    }
    if (nStdout > 1) {
        return "only one output can go to stdout (-)";
    }
    if (o.bQuiet && o.bVerbose) {
        return "--quiet and --verbose exclude each other";
    }
    if (o.bNoHtml && !o.strHtml.empty()) {
        return "--html and --no-html exclude each other";
    }
    if (o.bPasswordStdin && (o.strList == "-" || o.strTargets == "-")) {
        return "--password-stdin and --" + std::string(o.strList == "-" ? "list" : "targets") +
               " - cannot both read stdin";
    }
    if (!o.strTargets.empty() && (!o.strList.empty() || !o.strRetryFrom.empty())) {
        return !o.strList.empty() ? "--targets and --list exclude each other"
                                  : "--targets and --retry-from exclude each other";
    }
    if (o.strTargets.empty() && (o.nTargetsPort != 0 || o.bTargetsHttps)) {
        return o.bTargetsHttps ? "--https needs --targets" : "--port needs --targets";
    }
    bool bPasswordOption = o.bPasswordStdin || !o.strPasswordFile.empty();
    if ((o.bPasswordStdin && !o.strPasswordFile.empty()) ||
        (bPasswordOption && o.login.size() > 1)) {
        return "the password is given more than once";
    }
    if (!o.strJournal.empty() && !o.strResume.empty()) {
        return "--journal and --resume exclude each other (--resume appends to its journal)";
    }
    if (!o.strResume.empty() && !o.strRetryFrom.empty()) {
        return "--resume and --retry-from exclude each other";
    }
    if (o.strJournal == "-" || o.strResume == "-") {
        return std::string(o.strJournal == "-" ? "--journal" : "--resume") +
               " needs a file, not - (a journal is appended to and read back)";
    }
    if (o.shard && o.nShardFromEnv != 0) {
        return "--shard and --shard-from-env exclude each other";
    }
    if (!o.retryOn.empty() && o.strRetryFrom.empty()) {
        return "--retry-on needs --retry-from";
    }
    if (o.login.size() > 2) {
        return "too many arguments";
    }
    return "";
}

}  // namespace

ParseOutcome ParseCliArgs(const std::vector<std::string>& args, CliOptions& options,
                          std::string& strError) {
    ParseOutcome special = ParseOutcome::Run;
    const std::vector<OptionSpec> specs = Specs(options, special);
    // Gives the option its value (the next argument when none is attached); false with strError.
    auto take = [&](const OptionSpec& spec, const std::string& strShown, const std::string* pValue,
                    size_t& i) {
        std::string strValue;
        if (spec.kind == Kind::Flag) {
            if (pValue != nullptr) {
                strError = "option " + strShown + " takes no value";
                return false;
            }
        } else if (pValue != nullptr) {
            strValue = *pValue;
        } else if (i + 1 < args.size()) {
            strValue = args[++i];
        } else {
            strError = "option " + strShown + " needs a value";
            return false;
        }
        if (!spec.fnTake(strValue)) {
            strError =
                "option " + strShown + (strValue.empty() ? " needs a value" : ": invalid value");
            return false;
        }
        return true;
    };
    bool bOptions = true;
    for (size_t i = 0; i < args.size() && special == ParseOutcome::Run; ++i) {
        const std::string& strArg = args[i];
        if (bOptions && strArg == "--") {
            bOptions = false;
        } else if (!bOptions || strArg.size() < 2 || strArg[0] != '-') {
            options.login.push_back(strArg);
        } else if (strArg[1] == '-') {
            size_t nEqual = strArg.find('=');
            std::string strName =
                strArg.substr(2, nEqual == std::string::npos ? nEqual : nEqual - 2);
            std::string strValue = nEqual == std::string::npos ? "" : strArg.substr(nEqual + 1);
            const OptionSpec* pSpec = nullptr;
            for (const OptionSpec& spec : specs) {
                pSpec = strName == spec.pszLong ? &spec : pSpec;
            }
            if (pSpec == nullptr) {
                strError = "unknown option --" + strName;
                return ParseOutcome::Error;
            }
            if (!take(*pSpec, "--" + strName, nEqual == std::string::npos ? nullptr : &strValue,
                      i)) {
                return ParseOutcome::Error;
            }
        } else {
            // Short options, bundled: a valued one takes the rest of the argument.
            for (size_t k = 1; k < strArg.size() && special == ParseOutcome::Run; ++k) {
                const OptionSpec* pSpec = nullptr;
                for (const OptionSpec& spec : specs) {
                    pSpec = spec.cShort != 0 && strArg[k] == spec.cShort ? &spec : pSpec;
                }
                std::string strShown = std::string("-") + strArg[k];
                if (pSpec == nullptr) {
                    strError = "unknown option " + strShown;
                    return ParseOutcome::Error;
                }
                std::string strRest = strArg.substr(k + 1);
                bool bAttached = pSpec->kind == Kind::Value && !strRest.empty();
                if (!take(*pSpec, strShown, bAttached ? &strRest : nullptr, i)) {
                    return ParseOutcome::Error;
                }
                if (pSpec->kind == Kind::Value) {
                    break;
                }
            }
        }
    }
    if (special != ParseOutcome::Run) {
        return special;
    }
    strError = Conflict(options);
    return strError.empty() ? ParseOutcome::Run : ParseOutcome::Error;
}

}  // namespace Corvane::Cli
