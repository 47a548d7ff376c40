/*
 * Compiles a wildcard pattern into a token list and answers two questions against it, both
 * measured in UTF-8 characters through CharLength. The constructor turns each run of '*' into one
 * Star token, each '?' into an Any token, and every other character, after an optional backslash
 * escape, into a one-character Literal token. Matches checks a whole text by greedy matching that
 * remembers only the most recent star as its restart point. CouldMatchBelow follows the set of
 * pattern positions that are still possible after a prefix, to tell whether some longer text could
 * still match.
 */
#include "wildcard.h"

namespace tessellor {

// Reads only the lead byte and up to three bytes after it, so `i` must be an index inside `text`;
// every caller checks that first.
size_t CharLength(const std::string& text, size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits choose the length: below 0x80 is one byte, 110xxxxx two, 1110xxxx
    // three, 11110xxx four, and anything else (a continuation byte or an invalid lead) is one. For
    // example 0xC3 >> 5 is 0x6, giving 2.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
    // A sequence cut off by the end of the text counts as one stray byte, so callers always
    // advance by at least one byte and never step past the end.
    if (i + length > text.size())
        return 1;
    // Each following byte must have the form 10xxxxxx, or the lead counts as a stray byte: 0xC3
    // followed by 'A' gives 1, not 2.
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
            return 1;
    return length;
}

Wildcard::Wildcard(const std::string& pattern) : m_text(pattern)
{
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '*') {
            // Consecutive stars collapse into one token ("a**b" gives a, Star, b). Both forms
            // match the same texts, and the single token spares Matches and CouldMatchBelow a
            // redundant position.
            if (m_tokens.empty() || m_tokens.back().kind != Kind::Star)
                m_tokens.push_back({Kind::Star, {}});
            ++i;
        } else if (c == '?') {
            m_tokens.push_back({Kind::Any, {}});
            ++i;
        } else {
            // The escape makes '*', '?' and '\' literal. A backslash at the very end has nothing
            // to escape and stays a literal backslash.
            if (c == '\\' && i + 1 < pattern.size())
                ++i;
            const size_t length = CharLength(pattern, i);
            // A Literal holds one whole character, so a literal and the text advance together one
            // character at a time, just as '?' does.
            m_tokens.push_back({Kind::Literal, pattern.substr(i, length)});
            i += length;
        }
    }
}

bool Wildcard::Matches(const std::string& text) const
{
    const size_t n = m_tokens.size();
    size_t t = 0, p = 0;
    // starToken is the index of the latest Star (npos until one is seen), and starText is where
    // that star's span currently ends in the text. Only the latest star is ever retried.
    size_t starToken = std::string::npos, starText = 0;
    while (t < text.size()) {
        // Entering a star records a restart point where the star matches nothing so far.
        if (p < n && m_tokens[p].kind == Kind::Star) {
            starToken = p++;
            starText = t;
            continue;
        }
        if (p < n && m_tokens[p].kind == Kind::Any) {
            t += CharLength(text, t);
            ++p;
            continue;
        }
        // compare() limits the length to what is left of the text, so a literal longer than the
        // remaining text fails to match instead of reading past the end.
        if (p < n && m_tokens[p].kind == Kind::Literal && text.compare(t, m_tokens[p].literal.size(),
                                                                        m_tokens[p].literal) == 0) {
            t += m_tokens[p].literal.size();
            ++p;
            continue;
        }
        // With no star before the mismatch, the part of the pattern matched so far is fixed, so
        // the text cannot match.
        if (starToken == std::string::npos)
            return false;
        // Let the last star take one more character and try again from there.
        starText += CharLength(text, starText);
        // For example "*b" against "ab": the star starts empty, 'b' fails on 'a', the star takes
        // 'a' (starText 1), and then 'b' matches at t = 1.
        t = starText;
        p = starToken + 1;
    }
    // The text is used up, so only stars may remain, because they can match nothing: "a*" matches
    // "a" but "a?" does not.
    while (p < n && m_tokens[p].kind == Kind::Star)
        ++p;
    return p == n;
}

bool Wildcard::CouldMatchBelow(const std::string& prefix) const
{
    // A set of pattern positions, advanced one character of the prefix at a time; any
    // position left at the end can still be completed by some suffix.
    const size_t n = m_tokens.size();
    // Entry p set means the pattern could stand at token p after the prefix read so far; entry n
    // means every token is used.
    std::vector<char> active(n + 1, 0), next(n + 1, 0);
    // A star may match nothing, so reaching a star also reaches the token after it.
    auto close = [&](std::vector<char>& set) {
        for (size_t p = 0; p < n; ++p)
            if (set[p] && m_tokens[p].kind == Kind::Star)
                set[p + 1] = 1;
    };
    active[0] = 1;
    close(active);
    for (size_t t = 0; t < prefix.size();) {
        const size_t length = CharLength(prefix, t);
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t p = 0; p < n; ++p) {
            if (!active[p])
                continue;
            const Token& token = m_tokens[p];
            // A star takes the character and stays put, while Any or an equal literal moves one
            // token on. A position at n has no token, so a finished pattern with prefix left over
            // is dropped.
            if (token.kind == Kind::Star)
                next[p] = 1;
            else if (token.kind == Kind::Any || prefix.compare(t, length, token.literal) == 0)
                next[p + 1] = 1;
            else
                continue;
            any = true;
        }
        // No position survived this character, so no text that starts with this prefix can match.
        if (!any)
            return false;
        close(next);
        active.swap(next);
        t += length;
    }
    // Any position still alive can be completed by a suffix. An empty prefix only needs the start
    // position, so it is true for every pattern.
    return true;
}

}  // namespace tessellor
