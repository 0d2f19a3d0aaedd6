#include "wildcard.h"

#include <algorithm>
#include <memory>

#include "ostext.h"

namespace Quarn::Impl {

namespace {

// Length of the UTF-8 sequence that starts with `lead`; 1 for a byte that starts none, so that
// a malformed byte still counts as one character.
size_t CharLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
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
    if (m_matchesAll)
        return true;
    if (m_literal)
        return name == m_text;
    if (m_suffix) {
        const std::string_view tail = std::string_view(m_text).substr(1);
        return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
    }
    const size_t width = name.size() + 1;
    bool local[2 * 512];
    if (width <= 512)
        return MatchesInto(name, local);
    const auto rows = std::make_unique<bool[]>(2 * width);
    return MatchesInto(name, rows.get());
}

// Row i holds which prefixes of `name` the first i tokens can match; two rows of
// name.size() + 1 flags are kept in turn.
bool WildcardPattern::MatchesInto(std::string_view name, bool* rows) const {
    const size_t n = name.size();
    const size_t lastDot = name.rfind('.');
    bool* cur = rows;
    bool* next = rows + n + 1;
    std::fill(cur, cur + n + 1, false);
    cur[0] = true;
    for (const Token& token : m_tokens) {
        std::fill(next, next + n + 1, false);
        bool any = false;
        for (size_t j = 0; j <= n; ++j) {
            if (!cur[j])
                continue;
            any = true;
            switch (token.kind) {
                case kByte:
                    if (j < n && name[j] == token.byte)
                        next[j + 1] = true;
                    break;
                case kStar:
                    std::fill(next + j, next + n + 1, true);
                    break;
                case kDosStar: {
                    const size_t end =
                        (lastDot != std::string_view::npos && j <= lastDot) ? lastDot : n;
                    std::fill(next + j, next + end + 1, true);
                    break;
                }
                case kDosQm:
                    if (j == n || name[j] == '.') {
                        next[j] = true;
                    } else {
                        next[std::min(n, j + CharLength(static_cast<unsigned char>(name[j])))] =
                            true;
                    }
                    break;
                case kDosDot:
                    if (j == n) {
                        next[j] = true;
                    } else if (name[j] == '.') {
                        next[j + 1] = true;
                    }
                    break;
            }
        }
        if (!any)
            return false;
        std::swap(cur, next);
    }
    return cur[n];
}

}  // namespace Quarn::Impl
