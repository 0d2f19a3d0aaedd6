// The command lines of corvane-cli's subcommands: options and operands.

#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Corvane {
class FdWriter;
}

namespace Corvane::Cli {

/// One option of a subcommand: its names ("-o", "--output"), whether it takes a value, and what
/// it does with it (false: the value is not valid).
struct SubOption {
    std::vector<std::string> names;
    bool bValue = false;
    std::function<bool(const std::string&)> fnTake;
};

/// An option's action that sets b: a flag, whose value is never given.
std::function<bool(const std::string&)> SetsFlag(bool& b);

/// Parses a subcommand's arguments: options anywhere, a value as the next argument or after '='
/// (long names), "--" ends the options; the other arguments ("-" among them) go to operands in
/// order. False, with strError naming the option but never a value, for an unknown option, a
/// missing or invalid value, or a value given to a flag.
bool ParseSubArgs(const std::vector<std::string>& args, const std::vector<SubOption>& options,
                  std::vector<std::string>& operands, std::string& strError);

/// Names a refused command line of the subcommand pszCommand ("diff") and where its help is;
/// returns kExitUsage.
int RefuseSubArgs(const char* pszCommand, const std::string& strError);

/// Ends a subcommand's output on stdout (out writes to it): the exit status 0 when it was
/// written, 141 (SIGPIPE's) when stdout lost its reader, else 2 with a message.
int EndStdout(FdWriter& out);

/// A port for --port: a whole decimal number from 1 to 65535.
bool ParsePort(const std::string& strValue, unsigned& nPort);

}  // namespace Corvane::Cli
