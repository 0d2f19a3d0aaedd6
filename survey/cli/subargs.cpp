// The command lines of corvane-cli's subcommands.

#include "subargs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "fdio.h"
#include "options.h"
#include "status.h"

namespace Corvane::Cli {

std::function<bool(const std::string&)> SetsFlag(bool& b) {
    return [&b](const std::string&) { return b = true; };
}

int RefuseSubArgs(const char* pszCommand, const std::string& strError) {
    return Fail(strError + "\nTry 'corvane-cli " + pszCommand + " --help' for more information.");
}

bool ParseSubArgs(const std::vector<std::string>& args, const std::vector<SubOption>& options,
                  std::vector<std::string>& operands, std::string& strError) {
    bool bOptions = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& strArg = args[i];
        if (!bOptions || strArg.size() < 2 || strArg[0] != '-') {
            operands.push_back(strArg);
            continue;
        }
        if (strArg == "--") {
            bOptions = false;
            continue;
        }
        size_t nEqual = strArg.starts_with("--") ? strArg.find('=') : std::string::npos;
        std::string strName = strArg.substr(0, nEqual);
        auto it = std::find_if(options.begin(), options.end(), [&](const SubOption& option) {
            return std::find(option.names.begin(), option.names.end(), strName) !=
                   option.names.end();
        });
        if (it == options.end()) {
            strError = "unknown option " + strName;
            return false;
        }
        std::string strValue;
        if (!it->bValue && nEqual != std::string::npos) {
            strError = "option " + strName + " takes no value";
            return false;
        }
        if (nEqual != std::string::npos) {
            strValue = strArg.substr(nEqual + 1);
        } else if (it->bValue && i + 1 < args.size()) {
            strValue = args[++i];
        } else if (it->bValue) {
            strError = "option " + strName + " needs a value";
            return false;
        }
        if (!it->fnTake(strValue)) {
            strError =
                "option " + strName + (strValue.empty() ? " needs a value" : ": invalid value");
            return false;
        }
    }
    return true;
}

int EndStdout(FdWriter& out) {
    if (out.Flush()) {
        return kExitAnswered;
    }
    return out.Error() == EPIPE
               ? 128 + SIGPIPE
               : Fail(std::string("cannot write stdout: ") + strerror(out.Error()));
}

bool ParsePort(const std::string& strValue, unsigned& nPort) {
    return ParseCount(strValue, 1, 65535, nPort);
}

}  // namespace Corvane::Cli
