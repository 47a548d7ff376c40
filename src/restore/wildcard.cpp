/*
 * Reads a wildcard pattern once into tokens and matches texts against it, and escapes texts so
 * that they match only themselves. The constructor turns the pattern into one-character literals,
 * single-character wildcards and stars. Matches walks those tokens over the text, and both step by
 * CharLength so that a UTF-8 character is never split.
 */
#include "restore/wildcard.h"

#include <vector>

namespace {

// Length of the UTF-8 sequence at `i`; a stray or cut byte counts as one character.
size_t CharLength(std::string_view text, size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    // Only the lead byte's bit pattern picks the length, and the following bytes need only look
    // like continuation bytes, so overlong forms still count as one character.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
    if (i + length > text.size())
        return 1;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
            return 1;
    }
    return length;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern)
{
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '*') {
            // Runs of stars collapse to one: "a**b" becomes a, star, b, which spares the matcher
            // needless retries.
            if (m_tokens.empty() || m_tokens.back().kind != Kind::Star)
                m_tokens.push_back({Kind::Star, {}});
            ++i;
        } else if (c == '?') {
            m_tokens.push_back({Kind::AnyOne, {}});
            ++i;
        } else {
            // A trailing "\" has nothing to escape and stands for itself.
            if (c == '\\' && i + 1 < pattern.size())
                ++i;
            const size_t length = CharLength(pattern, i);
            m_tokens.push_back({Kind::Literal, std::string(pattern.substr(i, length))});
            i += length;
        }
    }
}

bool WildcardPattern::Matches(std::string_view text) const
{
    const size_t n = m_tokens.size();
    size_t t = 0, p = 0;
    size_t starToken = std::string_view::npos, starText = 0;
    // Greedy walk with one remembered star: on a mismatch the last star takes one more
    // character. Linear in practice, and never worse than pattern x text.
    while (t < text.size()) {
        if (p < n && m_tokens[p].kind == Kind::Star) {
            starToken = p++;
            starText = t;
            continue;
        }
        if (p < n && m_tokens[p].kind == Kind::AnyOne) {
            t += CharLength(text, t);
            ++p;
            continue;
        }
        if (p < n && m_tokens[p].kind == Kind::Literal && text.substr(t, m_tokens[p].literal.size()) == m_tokens[p].literal) {
            t += m_tokens[p].literal.size();
            ++p;
            continue;
        }
        if (starToken == std::string_view::npos)
            return false;
        // Trace "*c" on "acbc": the star first takes nothing, and "c" fails on "a", so the star
        // takes "a" and "c" matches. With text left and no tokens, the star grows to "acb" and the
        // last "c" matches.
        starText += CharLength(text, starText);
        t = starText;
        p = starToken + 1;
    }
    // Trailing stars match the empty rest of the text; a "?" or literal still pending means the
    // text ran out first.
    while (p < n && m_tokens[p].kind == Kind::Star)
        ++p;
    return p == n;
}

bool WildcardMatches(std::string_view pattern, std::string_view text)
{
    return WildcardPattern(pattern).Matches(text);
}

std::string EscapeWildcard(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string EscapeListedName(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '*' || c == '[' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}
