// The netrc reader of the survey's per-camera logins.

#include "netrc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fdio.h"
#include "login.h"

namespace Corvane {
namespace {

/// The netrc tokenizer over a text.
class Tokens {
public:
    explicit Tokens(std::string_view strText) : m_strText(strText) {}

    /// The next token; false at the end, or with bBroken set for an unclosed quote.
    bool Next(std::string& strToken) {
        SkipBlanks();
        if (m_nPos >= m_strText.size()) {
            return false;
        }
        strToken.clear();
        if (m_strText[m_nPos] != '"') {
            while (m_nPos < m_strText.size() && !IsBlank(m_strText[m_nPos])) {
                strToken += m_strText[m_nPos++];
            }
            return true;
        }
        for (++m_nPos; m_nPos < m_strText.size(); ++m_nPos) {
            char c = m_strText[m_nPos];
            if (c == '"') {
                ++m_nPos;
                return true;
            }
            if (c == '\\' && m_nPos + 1 < m_strText.size()) {
                c = Unescape(m_strText[++m_nPos]);
            }
            strToken += c;
        }
        bBroken = true;
        return false;
    }

    /// Skips a macro definition: everything up to the next empty line.
    void SkipMacro() {
        size_t nEnd = m_strText.find("\n\n", m_nPos);
        m_nPos = nEnd == std::string_view::npos ? m_strText.size() : nEnd + 2;
    }

    bool bBroken = false;

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static char Unescape(char c) {
        switch (c) {
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            default:
                return c;
        }
    }
    void SkipBlanks() {
        while (m_nPos < m_strText.size() && IsBlank(m_strText[m_nPos])) {
            ++m_nPos;
        }
    }

    std::string_view m_strText;
    size_t m_nPos = 0;
};

}  // namespace

Netrc::~Netrc() {
    for (NetrcEntry& entry : m_entries) {
        WipeText(entry.strLogin);
        WipeText(entry.strPassword);
    }
}

bool Netrc::Parse(std::string_view strText, std::string& strError) {
    m_entries.clear();
    Tokens tokens(strText);
    std::string strToken;
    TextWiper wipeToken(strToken);
    while (tokens.Next(strToken)) {
        if (strToken == "default") {
            m_entries.emplace_back();
            continue;
        }
        if (strToken == "macdef") {
            if (!tokens.Next(strToken)) {
                break;
            }
            tokens.SkipMacro();
            continue;
        }
        const bool bMachine = strToken == "machine";
        const bool bLogin = strToken == "login";
        const bool bPassword = strToken == "password";
        if (!bMachine && !bLogin && !bPassword && strToken != "account") {
            // Not quoted: a stray token may be a password.
            strError = "netrc text with an unknown token";
            return false;
        }
        std::string strKeyword = strToken;
        std::string strValue;
        TextWiper wipeValue(strValue);
        if (!tokens.Next(strValue)) {
            strError = "netrc token \"" + strKeyword + "\" without a value";
            return false;
        }
        if (bMachine) {
            m_entries.push_back({strValue, "", "", false, false});
        } else if (m_entries.empty()) {
            strError = "netrc token \"" + strKeyword + "\" before any machine";
            return false;
        } else if (bLogin) {
            m_entries.back().strLogin = strValue;
            m_entries.back().bHasLogin = true;
        } else if (bPassword) {
            m_entries.back().strPassword = strValue;
            m_entries.back().bHasPassword = true;
        }
    }
    if (tokens.bBroken) {
        strError = "netrc text with an unclosed quote";
        return false;
    }
    return true;
}

bool Netrc::Load(const std::string& strPath, std::string& strError) {
    int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        strError = strPath + ": " + (fd < 0 ? strerror(errno) : "not a regular file");
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    std::string strText(static_cast<size_t>(st.st_size), '\0');
    TextWiper wipeText(strText);
    strText.resize(ReadFully(fd, strText.data(), strText.size()));
    close(fd);
    if (!Parse(strText, strError)) {
        strError = strPath + ": " + strError;
        return false;
    }
    return true;
}

const NetrcEntry* Netrc::Find(std::string_view strMachine) const {
    const NetrcEntry* pDefault = nullptr;
    for (const NetrcEntry& entry : m_entries) {
        if (!entry.strMachine.empty() && entry.strMachine == strMachine) {
            return &entry;
        }
        if (entry.strMachine.empty() && pDefault == nullptr) {
            pDefault = &entry;
        }
    }
    return pDefault;
}

}  // namespace Corvane
