#pragma once

#include <string>
#include <string_view>
#include <vector>

// Wildcards as the restore dialog's "List only these files:" field takes them and as the
// engine's restore patterns read them: "*" matches any run of characters, "/" included;
// "?" exactly one character (one UTF-8 sequence); "\" makes the next character literal;
// everything else matches itself, letter case included. A leading "." is not special.
// The pattern has to match the whole text.
bool WildcardMatches(std::string_view pattern, std::string_view text);

// The same with the pattern read once, for matching it against many texts.
class WildcardPattern {
public:
    explicit WildcardPattern(std::string_view pattern = {});
    bool Matches(std::string_view text) const;

private:
    enum class Kind { Literal, AnyOne, Star };
    struct Token {
        Kind kind;
        std::string literal;  // one character's bytes
    };
    std::vector<Token> m_tokens;
};

// The text as a wildcard that matches exactly that text: "*", "?", "[" and "\" get a
// "\" before them. File names from a snapshot become restore patterns this way, so a
// file called "a*" restores only itself and not everything starting with "a".
std::string EscapeWildcard(std::string_view text);

// The same, except that a "?" stays a wildcard: a listed name whose "?" may stand for a
// control character the listing cannot show then selects the entry it stands for (and
// any other whose name differs from it only there).
std::string EscapeListedName(std::string_view text);
