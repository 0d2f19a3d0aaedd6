#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane {

/// The most bytes of a netrc file that are read: room for an entry for every camera of a long list.
constexpr size_t kNetrcCapacity = size_t{64} << 20;

/// One login of a netrc file.
struct NetrcEntry {
    std::string strMachine;  ///< the machine's name as written; empty for the default entry
    std::string strLogin;
    std::string strPassword;
    bool bHasLogin = false;
    bool bHasPassword = false;
};

/// The logins of a netrc file, in file order.
class Netrc {
public:
    Netrc() = default;
    /// Wipes the logins and passwords.
    ~Netrc();
    Netrc(const Netrc&) = delete;
    Netrc& operator=(const Netrc&) = delete;

    /// Reads the tokens "machine NAME", "default", "login L", "password P", "account A" and
    /// "macdef NAME" (whose definition runs to the next empty line) from the text, as libcurl
    /// reads them: tokens split at blanks and line ends, a token in double quotes may hold blanks
    /// and the escapes \" \\ \n \r \t. False, with strError set ("line N: <what>"), for a token
    /// that lacks its value, an unclosed quote, an unknown token, a login or password before any
    /// machine, or a machine with an empty name (which would read as the default entry); the
    /// error never quotes a value.
    bool Parse(std::string_view strText, std::string& strError);

    /// Reads the file strPath (UTF-8) with Parse. It must be a regular file (a FIFO is not waited
    /// for) of at most kNetrcCapacity bytes. False, with strError set to "<path>: <reason>", when
    /// it cannot be read or parsed.
    bool Load(const std::string& strPath, std::string& strError);

    /// The login for a machine: its first entry, else the default entry; null when neither.
    const NetrcEntry* Find(std::string_view strMachine) const;

    /// True when the default entry (the first) has a login and a password: every machine then
    /// has both, as libcurl reads the file.
    bool HasDefaultLogin() const;

private:
    std::vector<NetrcEntry> m_entries;
};

}  // namespace Corvane
