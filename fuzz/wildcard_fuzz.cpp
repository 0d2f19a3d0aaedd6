// The wildcard matcher on a pattern and a name: the input up to its first newline is the pattern
// (UTF-8), the rest the name (any bytes); without a newline the input is both. Checks:
//   - the answer of a plain reference matcher over characters: the pattern's code points, the
//     name cut as the matcher documents it (a lead byte with the continuation bytes it announces,
//     any other byte alone);
//   - a literal pattern matches exactly its own text, and "*" + a literal (the suffix shortcut)
//     agrees with "**" + the literal (the general matcher) and with a suffix test;
//   - "*.*" (the match-all shortcut) and "*.**" (the general matcher) match every name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "filefind_wildcard.h"
#include "utf8_view.h"

namespace {

using Quarn::Impl::WildcardPattern;

enum class Kind { kChar, kStar, kDosStar, kDosQm, kDosDot };

struct Token {
    Kind kind;
    std::string text;  // UTF-8 of the character
};

// The characters of a name.
std::vector<std::string> Characters(std::string_view name) {
    std::vector<std::string> chars;
    size_t i = 0;
    while (i < name.size()) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const size_t announced = lead >= 0xF0 && lead < 0xF8   ? 4
                                 : lead >= 0xE0 && lead < 0xF0 ? 3
                                 : lead >= 0xC0 && lead < 0xE0 ? 2
                                                               : 1;
        size_t length = 1;
        while (length < announced && i + length < name.size() &&
               (static_cast<unsigned char>(name[i + length]) & 0xC0) == 0x80) {
            ++length;
        }
        chars.emplace_back(name.substr(i, length));
        i += length;
    }
    return chars;
}

// The rewriting of a Windows directory search: `?` is a DOS question mark, `*` before `.` a DOS
// star, `.` before `?`, `*` or the end a DOS dot.
std::vector<Token> Rewrite(const std::wstring& pattern) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        const wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
        Kind kind = Kind::kChar;
        if (c == L'?') {
            kind = Kind::kDosQm;
        } else if (c == L'*') {
            kind = next == L'.' ? Kind::kDosStar : Kind::kStar;
        } else if (c == L'.' && (next == L'?' || next == L'*' || next == L'\0')) {
            kind = Kind::kDosDot;
        }
        tokens.push_back({kind, Quarn::Impl::WideToUtf8(pattern.substr(i, 1))});
    }
    return tokens;
}

// Backtracking over characters, remembering every (token, position) pair already decided.
class Reference {
public:
    Reference(const std::wstring& pattern, std::string_view name)
        : m_tokens(Rewrite(pattern)),
          m_name(Characters(name)),
          m_memo((m_tokens.size() + 1) * (m_name.size() + 1), kUnknown) {
        for (size_t i = 0; i < m_name.size(); ++i) {
            if (m_name[i] == ".") {
                m_lastDot = i;
            }
        }
    }

    bool Matches() { return Match(0, 0); }

private:
    static constexpr signed char kUnknown = -1;
    static constexpr size_t kNone = static_cast<size_t>(-1);

    bool Match(size_t t, size_t i) {
        signed char& memo = m_memo[t * (m_name.size() + 1) + i];
        if (memo == kUnknown) {
            memo = Decide(t, i) ? 1 : 0;
        }
        return memo == 1;
    }

    bool Decide(size_t t, size_t i) {
        const size_t n = m_name.size();
        if (t == m_tokens.size()) {
            return i == n;
        }
        const Token& token = m_tokens[t];
        switch (token.kind) {
            case Kind::kChar:
                return i < n && m_name[i] == token.text && Match(t + 1, i + 1);
            case Kind::kStar:
            case Kind::kDosStar: {
                // A DOS star never takes the last dot.
                const bool bounded =
                    token.kind == Kind::kDosStar && m_lastDot != kNone && i <= m_lastDot;
                const size_t end = bounded ? m_lastDot : n;
                for (size_t k = i; k <= end; ++k) {
                    if (Match(t + 1, k)) {
                        return true;
                    }
                }
                return false;
            }
            case Kind::kDosQm:
                return i == n || m_name[i] == "." ? Match(t + 1, i) : Match(t + 1, i + 1);
            case Kind::kDosDot:
                if (i == n) {
                    return Match(t + 1, i);
                }
                return m_name[i] == "." && Match(t + 1, i + 1);
        }
        return false;
    }

    std::vector<Token> m_tokens;
    std::vector<std::string> m_name;
    size_t m_lastDot = kNone;
    std::vector<signed char> m_memo;
};

constexpr size_t kMaxReferencePattern = 64;
constexpr size_t kMaxReferenceName = 256;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
    const size_t newline = input.find('\n');
    const std::string_view patternBytes = input.substr(0, newline);
    const std::string_view name =
        newline == std::string_view::npos ? input : input.substr(newline + 1);

    // The pattern as the matcher sees it: well-formed, up to its first NUL.
    const std::wstring pattern = Quarn::Impl::Utf8ToWide(patternBytes);
    const WildcardPattern matcher(pattern);
    const bool matches = matcher.Matches(name);

    if (pattern.size() <= kMaxReferencePattern && name.size() <= kMaxReferenceName) {
        Check(matches == Reference(pattern, name).Matches());
    }

    if (matcher.IsLiteral()) {
        Check(matches == (name == matcher.Literal()));
        Check(matcher.Matches(matcher.Literal()));
        if (!pattern.empty()) {
            const bool suffix = name.ends_with(matcher.Literal());
            Check(WildcardPattern(L"*" + pattern).Matches(name) == suffix);
            Check(WildcardPattern(L"**" + pattern).Matches(name) == suffix);
        }
    }
    Check(WildcardPattern(L"*.*").Matches(name));
    Check(WildcardPattern(L"*.**").Matches(name));
    return 0;
}
