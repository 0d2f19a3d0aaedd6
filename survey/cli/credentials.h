// corvane-cli's login: the ID and password from the arguments, a password file or stdin, or the
// terminal, their checks and the wiping of the arguments.

#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace Corvane::Cli {

/// The login of the arguments and options, what is missing of it asked on the terminal. False,
/// with a message that never shows the login, when there is none or it cannot be sent.
/// The login of the options is wiped once taken.
bool TakeLogin(CliOptions& options, std::wstring& strID, std::wstring& strPW);

/// Wipes the login from the arguments once they are parsed: from their copies, and from the
/// command line itself, which ps then no longer shows.
void WipeLoginArguments(int argc, char** argv, std::vector<std::string>& args,
                        const CliOptions& options);

}  // namespace Corvane::Cli
