// The netrc reader of the survey's per-camera logins.

#include "netrc.h"

#include <algorithm>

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
        std::string_view strSkipped = m_strText.substr(m_nCounted, m_nPos - m_nCounted);
        m_nLine += static_cast<size_t>(std::count(strSkipped.begin(), strSkipped.end(), '\n'));
        m_nCounted = m_nPos;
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

    /// The line (from 1) where the last token found began.
    size_t Line() const { return m_nLine; }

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
    size_t m_nLine = 1;     // the line at m_nCounted
    size_t m_nCounted = 0;  // how far the line ends have been counted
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
    // Errors name the line and the keyword, never a value.
    auto refuse = [&](const std::string& strWhat) {
        strError = "line " + std::to_string(tokens.Line()) + ": " + strWhat;
        return false;
    };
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
            return refuse("an unknown token");
        }
        std::string strKeyword = strToken;
        std::string strValue;
        TextWiper wipeValue(strValue);
        if (!tokens.Next(strValue)) {
            return refuse(tokens.bBroken ? "an unclosed quote"
                                         : "\"" + strKeyword + "\" without a value");
        }
        if (bMachine && strValue.empty()) {
            // An empty name would make the entry a default one, for every camera.
            return refuse("a machine without a name");
        }
        if (bMachine) {
            m_entries.push_back({strValue, "", "", false, false});
        } else if (m_entries.empty()) {
            return refuse("\"" + strKeyword + "\" before any machine");
        } else if (bLogin) {
            m_entries.back().strLogin = strValue;
            m_entries.back().bHasLogin = true;
        } else if (bPassword) {
            m_entries.back().strPassword = strValue;
            m_entries.back().bHasPassword = true;
        }
    }
    return !tokens.bBroken || refuse("an unclosed quote");
}

bool Netrc::Load(const std::string& strPath, std::string& strError) {
    std::string strText;
    TextWiper wipeText(strText);
    if (int nError = ReadRegularFile(strPath, kNetrcCapacity, strText); nError != 0) {
        strError = strPath + ": " + ReadErrorReason(nError, kNetrcCapacity);
        return false;
    }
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

bool Netrc::HasDefaultLogin() const {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [](const NetrcEntry& entry) { return entry.strMachine.empty(); });
    return it != m_entries.end() && it->bHasLogin && it->bHasPassword;
}

}  // namespace Corvane
