#pragma once

#include <string>

namespace Corvane::Cli {

enum class LoginOutcome { Given, Cancelled, NoTerminal };

/// Asks on the controlling terminal for what is missing of the login: "ID : " and then "PW : "
/// (not echoed), again with "Plerase insert identify and password!" until both are given.
/// Input is read as UTF-8. Cancelled at end of input; NoTerminal without a controlling terminal.
LoginOutcome AskLogin(std::wstring& strID, std::wstring& strPW);

/// Turns the terminal's echo back on when a password prompt has turned it off; any thread
/// (the signal thread calls it before it ends the program at the prompt).
void RestoreTerminal();

/// The width of the terminal on fd in columns, 0 when fd is no terminal or does not say.
int TerminalColumns(int fd);

}  // namespace Corvane::Cli
