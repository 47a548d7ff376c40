#pragma once

#include <string>
#include <vector>

namespace tessellor {

// Wildcard patterns as the application writes them: "*" matches any run of characters,
// '/' included; "?" exactly one (UTF-8) character; "\" makes the next character literal;
// everything else matches itself, letter case included. A pattern matches a whole path.
class Wildcard {
public:
    explicit Wildcard(const std::string& pattern);

    bool Matches(const std::string& text) const;
    // True when some text that starts with `prefix` could match: a folder whose
    // contents an include pattern may reach must be walked into.
    bool CouldMatchBelow(const std::string& prefix) const;

    const std::string& Text() const { return m_text; }

private:
    enum class Kind { Literal, Any, Star };
    struct Token {
        Kind kind;
        std::string literal;  // one character (its UTF-8 bytes)
    };
    std::vector<Token> m_tokens;
    std::string m_text;
};

// Length in bytes of the UTF-8 character at `i` (1 for a stray byte).
size_t CharLength(const std::string& text, size_t i);

}  // namespace tessellor
