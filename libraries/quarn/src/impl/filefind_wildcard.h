#pragma once

// Windows wildcard matching of directory-entry names. Internal to the library.

#include <string>
#include <string_view>
#include <vector>

namespace Quarn::Impl {

/// A wildcard pattern with the rules of Windows directory searches. The pattern is first
/// rewritten as the Windows search does it: every `?` becomes a DOS question mark, a `*` followed
/// by `.` a DOS star, and a `.` followed by `?`, `*` or the end a DOS dot. Then:
///   - `*` matches any run of characters, dots included;
///   - a DOS star matches any run of characters that does not take the name's last dot;
///   - a DOS question mark matches one character, or nothing at a dot or at the end of the name;
///   - a DOS dot matches a dot, or nothing at the end of the name;
///   - any other character matches itself (case-sensitive, as Linux names are).
/// So "*.*" matches every name, with or without a dot, "*." only names without an extension
/// (no dot, or a dot at the end), and "a??.txt" also "a.txt". Names are UTF-8: a question mark
/// takes one whole character and a star never stops inside one. A lead byte makes one character
/// with the continuation bytes that follow it, up to the length it announces; any other byte is
/// a character of its own.
class WildcardPattern {
public:
    explicit WildcardPattern(std::wstring_view pattern);

    /// Whether `name` (UTF-8) matches.
    bool Matches(std::string_view name) const;
    /// True when the pattern has no wildcard: it matches exactly one name, `Literal()`.
    bool IsLiteral() const { return m_literal; }
    /// The UTF-8 text of a literal pattern.
    const std::string& Literal() const { return m_text; }

private:
    enum Kind : unsigned char { kByte, kStar, kDosStar, kDosQm, kDosDot };
    struct Token {
        Kind kind;
        char byte;
    };

    bool MatchesInto(std::string_view name, bool* rows) const;

    std::vector<Token> m_tokens;
    std::string m_text;
    bool m_literal = true;
    bool m_matchesAll = false;
    bool m_suffix = false;  // a star, then plain characters only
};

}  // namespace Quarn::Impl
