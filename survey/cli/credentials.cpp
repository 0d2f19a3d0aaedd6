// corvane-cli's login: the password options, the checks of the ID and password and the wiping of
// the arguments.

#include "credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <locale>
#include <stdexcept>

#include "login.h"
#include "netrc.h"
#include "quarn/convert.h"
#include "status.h"
#include "terminal.h"

namespace Corvane::Cli {
namespace {

/// The most bytes of a password line before its LF.
constexpr size_t kMaxPasswordLine = 4096;

/// The first line of fd without its line end into strLine, read a byte at a time up to
/// kMaxPasswordLine bytes; empty when the reading succeeded, else why it failed: a failed read,
/// a longer line or a NUL byte in it (which no password holds; /dev/zero gives nothing else).
std::string ReadFirstLine(int fd, std::string& strLine) {
    strLine.clear();
    strLine.reserve(kMaxPasswordLine);  // never moved, so no copy of the password is left behind
    char c = 0;
    ssize_t n = 0;
    while ((n = read(fd, &c, 1)) > 0 || (n < 0 && errno == EINTR)) {
        if (n < 0) {
            continue;
        }
        if (c == '\n') {
            break;
        }
        if (c == '\0') {
            return "the line holds a NUL byte";
        }
        if (strLine.size() == kMaxPasswordLine) {
            return "the line is longer than " + std::to_string(kMaxPasswordLine) + " bytes";
        }
        strLine += c;
    }
    if (n < 0) {
        return strerror(errno);
    }
    if (!strLine.empty() && strLine.back() == '\r') {
        strLine.pop_back();
    }
    return "";
}

/// Whether the bytes are well-formed UTF-8 (they convert to wide text and back unchanged).
bool IsUtf8(const std::string& str) {
    return Quarn::tcs_to_utf8(Quarn::utf8_to_tcs(str)) == str;
}

/// The password of --password-file or --password-stdin into strPW; false with a message.
bool TakePasswordOption(const CliOptions& options, std::wstring& strPW) {
    std::string strLine;
    TextWiper wipeLine(strLine);
    if (options.bPasswordStdin) {
        if (std::string strWhy = ReadFirstLine(STDIN_FILENO, strLine); !strWhy.empty()) {
            Fail("cannot read the password from stdin: " + strWhy);
            return false;
        }
    } else {
        int fd = open(options.strPasswordFile.c_str(), O_RDONLY | O_CLOEXEC);
        std::string strWhy = fd < 0 ? strerror(errno) : ReadFirstLine(fd, strLine);
        if (fd >= 0) {
            close(fd);
        }
        if (!strWhy.empty()) {
            Fail("cannot read the password file " + options.strPasswordFile + ": " + strWhy);
            return false;
        }
    }
    if (strLine.empty()) {
        Fail("the password given is empty");
        return false;
    }
    if (!IsUtf8(strLine)) {
        Fail("the password is not valid UTF-8");
        return false;
    }
    strPW = Quarn::utf8_to_tcs(strLine);
    return true;
}

/// Why the ID or password (named by pszWhat) cannot be sent; empty when it can.
std::string LoginProblem(const char* pszWhat, const std::wstring& strValue) {
    if (HasControlCharacter(strValue)) {
        return "the ID and the password must not hold control characters";
    }
    try {
        // The survey sends the login in the narrow encoding.
        Quarn::tcs_to_mbs(strValue, std::locale());
    } catch (const std::runtime_error&) {
        return std::string(pszWhat) + " holds a character that cannot be sent (beyond U+00FF)";
    }
    return "";
}

/// True when the options' netrc file gives every camera its login: a default entry with a login
/// and a password. A file that cannot be read gives none here; the survey names why.
bool NetrcLoginsAll(const CliOptions& options) {
    Netrc netrc;
    std::string strError;
    return !options.strNetrcFile.empty() && netrc.Load(options.strNetrcFile, strError) &&
           netrc.HasDefaultLogin();
}

}  // namespace

bool TakeLogin(CliOptions& options, std::wstring& strID, std::wstring& strPW) {
    const char* const whats[] = {"the ID", "the password"};
    for (size_t i = 0; i < options.login.size(); ++i) {
        const std::string& str = options.login[i];
        if (!IsUtf8(str)) {
            Fail(std::string(whats[i]) + " is not valid UTF-8");
            return false;
        }
    }
    strID = options.login.size() > 0 ? Quarn::utf8_to_tcs(options.login[0]) : L"";
    strPW = options.login.size() > 1 ? Quarn::utf8_to_tcs(options.login[1]) : L"";
    for (std::string& str : options.login) {
        WipeText(str);
    }
    if ((options.bPasswordStdin || !options.strPasswordFile.empty()) &&
        !TakePasswordOption(options, strPW)) {
        return false;
    }
    if ((strID.empty() || strPW.empty()) && !NetrcLoginsAll(options)) {
        switch (AskLogin(strID, strPW)) {
            case LoginOutcome::NoTerminal:
                Fail("no terminal to ask for the ID and password; give them as arguments");
                return false;
            case LoginOutcome::Cancelled:
                Fail("no login given");
                return false;
            case LoginOutcome::Given:
                break;
        }
    }
    for (std::string strProblem : {LoginProblem(whats[0], strID), LoginProblem(whats[1], strPW)}) {
        if (!strProblem.empty()) {
            Fail(strProblem);
            return false;
        }
    }
    return true;
}

void WipeLoginArguments(int argc, char** argv, std::vector<std::string>& args,
                        const CliOptions& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::find(options.login.begin(), options.login.end(), argv[i]) != options.login.end()) {
            explicit_bzero(argv[i], strlen(argv[i]));
        }
    }
    for (std::string& str : args) {
        WipeText(str);
    }
}

}  // namespace Corvane::Cli
