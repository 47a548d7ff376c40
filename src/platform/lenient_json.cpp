/*
 * Turns near-JSON text into strict JSON and parses it with nlohmann. NormaliseLenientJson reads
 * the text once. It copies strings and both comment forms unchanged, lower-cases words that spell
 * true, false or null, and keeps a stack of the closers owed for each open brace or bracket.
 * ParseLenientJson parses that output without exceptions and with comments ignored. It writes
 * `value` only when the parse succeeds.
 */
#include "platform/lenient_json.h"

#include <cctype>
#include <vector>

namespace platform {

namespace {

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string Lower(std::string word)
{
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

}  // namespace

std::string NormaliseLenientJson(const std::string& text, OpenAtEnd openAtEnd)
{
    std::string out;
    out.reserve(text.size() + 8);
    std::vector<char> open;  // the closers still owed, innermost last
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            // A string, copied as it is; an escaped quote does not end it.
            size_t end = i + 1;
            while (end < n && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            if (end >= n)
                return text;  // unterminated: leave it to the reader to refuse
            out.append(text, i, end + 1 - i);
            i = end + 1;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            const size_t end = text.find('\n', i);
            const size_t stop = end == std::string::npos ? n : end;
            out.append(text, i, stop - i);
            i = stop;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string::npos)
                return text;
            out.append(text, i, end + 2 - i);
            i = end + 2;
        } else if (c == '{' || c == '[') {
            open.push_back(c == '{' ? '}' : ']');
            out += c;
            ++i;
        } else if (c == '}' || c == ']') {
            // A closer that does not match the innermost open one is copied without popping. For
            // "{]" the stack keeps '}', the output becomes "{]\n}", and the parser fails on it.
            if (!open.empty() && open.back() == c)
                open.pop_back();
            out += c;
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t end = i;
            while (end < n && IsWordChar(text[end]))
                ++end;
            const std::string word = text.substr(i, end - i);
            const std::string lower = Lower(word);
            out += (lower == "true" || lower == "false" || lower == "null") ? lower : word;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    if (!open.empty() && openAtEnd == OpenAtEnd::Close) {
        // A line comment at the end would swallow the closers.
        out += '\n';
        // Innermost closer last in `open`, so reversing it closes inside-out: for {"a":[1 the
        // stack is '}',']' and "\n]}" is appended.
        out.append(open.rbegin(), open.rend());
    }
    return out;
}

bool ParseLenientJson(const std::string& text, nlohmann::json& value, OpenAtEnd openAtEnd)
{
    // With exceptions off, malformed input yields a discarded value instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(NormaliseLenientJson(text, openAtEnd), nullptr, /*allow_exceptions=*/false,
                                                  /*ignore_comments=*/true);
    if (parsed.is_discarded())
        return false;
    value = std::move(parsed);
    return true;
}

}  // namespace platform
