#include "options.h"

#include <utility>

namespace Corvane::Cli {

const char* const kUsage =
    "usage: corvane-cli [--list FILE] [--html FILE] [--csv FILE] [--json FILE]\n"
    "                   [--cacert FILE] [--allow-basic-http] [ID [PW]]\n"
    "Asks every camera of the device list for its VCA licence, at most ten at a time.\n"
    "  --list FILE    the device list (default: VCAList.txt beside the program)\n"
    "  --html FILE    write the HTML report to FILE (default: YYYY_MM_DD_hh_mm_ss.html, UTC,\n"
    "                 beside the program)\n"
    "  --csv FILE     also write the table as CSV (UTF-8)\n"
    "  --json FILE    also write the table as JSON (UTF-8)\n"
    "  --cacert FILE  trust the CA certificates in FILE (PEM) instead of the system's\n"
    "  --allow-basic-http\n"
    "                 send Basic credentials over plain HTTP too, in clear text (without it a\n"
    "                 camera that asks for them gets nothing and says \"Invalid ID/PW\")\n"
    "  ID PW          the cameras' login; what is missing is asked on the terminal\n"
    "  --help, --version\n"
    "                 print this text, or the version, and exit\n"
    "Exit status: 0 every device answered, 1 some device did not, 2 usage or list error.\n";

ParseOutcome ParseCliArgs(const std::vector<std::string>& args, CliOptions& options,
                          std::string& strError) {
    const std::pair<const char*, std::string*> valued[] = {
        {"--list", &options.strList}, {"--html", &options.strHtml},     {"--csv", &options.strCsv},
        {"--json", &options.strJson}, {"--cacert", &options.strCaFile},
    };
    bool bOptions = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& strArg = args[i];
        if (bOptions && strArg == "--") {
            bOptions = false;
            continue;
        }
        if (bOptions && (strArg == "--help" || strArg == "-h")) {
            return ParseOutcome::Help;
        }
        if (bOptions && strArg == "--version") {
            return ParseOutcome::Version;
        }
        if (bOptions && strArg == "--allow-basic-http") {
            options.bAllowBasicHttp = true;
            continue;
        }
        if (!bOptions || strArg.empty() || strArg[0] != '-') {
            options.login.push_back(strArg);
            continue;
        }
        std::string strName = strArg.substr(0, strArg.find('='));
        std::string* pValue = nullptr;
        for (const auto& [pszName, pTarget] : valued) {
            if (strName == pszName) {
                pValue = pTarget;
            }
        }
        if (pValue == nullptr) {
            strError = "unknown option " + strName;
            return ParseOutcome::Error;
        }
        if (strName.size() < strArg.size()) {
            *pValue = strArg.substr(strName.size() + 1);
        } else if (i + 1 < args.size()) {
            *pValue = args[++i];
        }
        if (pValue->empty()) {
            strError = "option " + strName + " needs a file name";
            return ParseOutcome::Error;
        }
    }
    if (options.login.size() > 2) {
        strError = "too many arguments";
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}

}  // namespace Corvane::Cli
