#pragma once

#include <string>
#include <vector>

namespace Corvane::Cli {

/// The command line of corvane-cli.
struct CliOptions {
    std::string strList;             ///< --list FILE
    std::string strHtml;             ///< --html FILE
    std::string strCsv;              ///< --csv FILE
    std::string strJson;             ///< --json FILE
    std::string strCaFile;           ///< --cacert FILE
    bool bAllowBasicHttp = false;    ///< --allow-basic-http
    std::vector<std::string> login;  ///< ID and PW, at most two
};

enum class ParseOutcome { Run, Help, Version, Error };

/// Parses the arguments; --help and --version end the parsing at once. Options take their value
/// as the next argument or after '=', except --allow-basic-http, which takes none; "--" ends the
/// options. Error (with strError set) for an unknown option, a missing or empty value, or more
/// than two arguments.
ParseOutcome ParseCliArgs(const std::vector<std::string>& args, CliOptions& options,
                          std::string& strError);

/// The usage text.
extern const char* const kUsage;

}  // namespace Corvane::Cli
