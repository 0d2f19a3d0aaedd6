// Windows wildcard matching of UTF-8 directory-entry names.

#include "filefind_wildcard.h"

#include <algorithm>
#include <memory>

#include "utf8_view.h"

namespace Quarn::Impl {

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the character that starts at `name[at]`: a lead byte with the continuation bytes that
// follow it, up to the length that the lead announces. Any other byte, and a lead byte without
// them, is one malformed character of its own.
size_t CharLength(std::string_view name, size_t at) {
    const auto lead = static_cast<unsigned char>(name[at]);
    size_t expected = 1;
    if ((lead & 0xE0) == 0xC0) {
        expected = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 4;
    }
    size_t length = 1;
    while (length < expected && at + length < name.size() &&
           IsContinuation(static_cast<unsigned char>(name[at + length]))) {
        ++length;
    }
    return length;
}

}  // namespace

WildcardPattern::WildcardPattern(std::wstring_view pattern) : m_text(WideToUtf8(pattern)) {
    for (size_t i = 0; i < m_text.size(); ++i) {
        const char c = m_text[i];
        const char next = i + 1 < m_text.size() ? m_text[i + 1] : '\0';
        Kind kind = kByte;
        if (c == '?') {
            kind = kDosQm;
        } else if (c == '*') {
            kind = next == '.' ? kDosStar : kStar;
        } else if (c == '.' && (next == '?' || next == '*' || next == '\0')) {
            kind = kDosDot;
        }
        m_literal = m_literal && kind == kByte;
        m_tokens.push_back({kind, c});
    }
    const bool allStars = !m_tokens.empty() && std::all_of(m_tokens.begin(), m_tokens.end(),
                                                           [](Token t) { return t.kind == kStar; });
    const bool starDotStar = m_tokens.size() == 3 && m_tokens[0].kind == kDosStar &&
                             m_tokens[1].kind == kDosDot && m_tokens[2].kind == kStar;
    m_matchesAll = allStars || starDotStar;
    // A star followed only by plain characters ("*.txt") matches exactly the names that end in
    // them: a DOS star is made only before a dot, and that dot is then at or after the name's last
    // dot, so the star never has to take the last dot.
    m_suffix =
        m_tokens.size() > 1 && (m_tokens[0].kind == kStar || m_tokens[0].kind == kDosStar) &&
        std::all_of(m_tokens.begin() + 1, m_tokens.end(), [](Token t) { return t.kind == kByte; });
}

bool WildcardPattern::Matches(std::string_view name) const {
    if (m_matchesAll) {
        return true;
    }
    if (m_literal) {
        return name == m_text;
    }
    if (m_suffix) {
        const std::string_view tail = std::string_view(m_text).substr(1);
        return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
    }
    const size_t width = name.size() + 1;
    bool local[3 * 512];
    if (width <= 512) {
        return MatchesInto(name, local);
    }
    const auto rows = std::make_unique<bool[]>(3 * width);
    return MatchesInto(name, rows.get());
}

// Row i holds which prefixes of `name` the first i tokens can match; two rows of
// name.size() + 1 flags are kept in turn, and a third marks the character boundaries, where a
// star may stop. Every token costs one pass over the name.
bool WildcardPattern::MatchesInto(std::string_view name, bool* rows) const {
    const size_t n = name.size();
    const size_t lastDot = name.rfind('.');
    bool* cur = rows;
    bool* next = rows + n + 1;
    bool* boundary = rows + 2 * (n + 1);
    std::fill(boundary, boundary + n + 1, false);
    for (size_t at = 0; at < n; at += CharLength(name, at)) {
        boundary[at] = true;
    }
    boundary[n] = true;
    std::fill(cur, cur + n + 1, false);
    cur[0] = true;
    for (const Token& token : m_tokens) {
        if (std::find(cur, cur + n + 1, true) == cur + n + 1) {
            return false;
        }
        std::fill(next, next + n + 1, false);
        if (token.kind == kStar || token.kind == kDosStar) {
            // A star reached at j stops at any boundary from j on; a DOS star reached at or
            // before the last dot stops before it.
            bool reached = false;
            for (size_t k = 0; k <= n; ++k) {
                if (token.kind == kDosStar && lastDot != std::string_view::npos &&
                    k == lastDot + 1) {
                    reached = false;
                }
                reached = reached || cur[k];
                next[k] = reached && boundary[k];
            }
        } else {
            for (size_t j = 0; j <= n; ++j) {
                if (!cur[j]) {
                    continue;
                }
                if (token.kind == kByte) {
                    if (j < n && name[j] == token.byte) {
                        next[j + 1] = true;
                    }
                } else if (token.kind == kDosQm) {
                    next[j == n || name[j] == '.' ? j : j + CharLength(name, j)] = true;
                } else if (j == n) {  // a DOS dot: nothing at the end, else a dot
                    next[j] = true;
                } else if (name[j] == '.') {
                    next[j + 1] = true;
                }
            }
        }
        std::swap(cur, next);
    }
    return cur[n];
}

}  // namespace Quarn::Impl
