#include "terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "fdio.h"
#include "login.h"
#include "quarn/convert.h"

namespace Corvane::Cli {
namespace {

/// The terminal whose echo a prompt has turned off (-1: none) and its settings before.
std::atomic<int> g_fdHidden{-1};
termios g_saved{};

void Write(int fd, const std::string& str) {
    WriteFully(fd, str.data(), str.size());
}

/// One line from the terminal without its LF; false at end of input.
bool ReadLine(int fd, std::string& strLine) {
    strLine.clear();
    for (;;) {
        char c = 0;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        strLine += c;
    }
}

/// Prompts and reads one value, with echo off when bHidden. Echo goes off before the prompt is
/// shown and without flushing, so that input typed right after the prompt is kept.
bool Ask(int fd, const char* pszPrompt, bool bHidden, std::wstring& strValue) {
    bool bRestore = false;
    if (bHidden && tcgetattr(fd, &g_saved) == 0) {
        termios quiet = g_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_fdHidden = fd;
        bRestore = tcsetattr(fd, TCSANOW, &quiet) == 0;
    }
    Write(fd, pszPrompt);
    std::string strLine;
    bool bRead = ReadLine(fd, strLine);
    if (bRestore) {
        RestoreTerminal();
        Write(fd, "\n");
    }
    g_fdHidden = -1;
    if (!strLine.empty() && strLine.back() == '\r') {
        strLine.pop_back();
    }
    strValue = Quarn::utf8_to_tcs(strLine);
    return bRead;
}

}  // namespace

LoginOutcome AskLogin(std::wstring& strID, std::wstring& strPW) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return LoginOutcome::NoTerminal;
    }
    LoginOutcome outcome = LoginOutcome::Given;
    while (strID.empty() || strPW.empty()) {
        if ((strID.empty() && !Ask(fd, "ID : ", false, strID)) ||
            (strPW.empty() && !Ask(fd, "PW : ", true, strPW))) {
            outcome = LoginOutcome::Cancelled;
            break;
        }
        if (strID.empty() || strPW.empty()) {
            Write(fd, Quarn::tcs_to_utf8(kLoginMissing) + "\n");
        }
    }
    close(fd);
    return outcome;
}

void RestoreTerminal() {
    int fd = g_fdHidden.load();
    if (fd >= 0) {
        tcsetattr(fd, TCSANOW, &g_saved);
    }
}

int TerminalColumns(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace Corvane::Cli
