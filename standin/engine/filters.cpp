/*
 * Reads the filters file, turns its lines into an ordered list of wildcard or POSIX regex rules,
 * and answers for each path whether the first matching rule includes it. Load decodes the bytes
 * with DecodeText before parsing, so files saved as UTF-16, UTF-32 or Latin-1 read the same as
 * UTF-8. Included only consults the rules Load stored, and each rule owns its compiled regex_t.
 */
#include "filters.h"

#include "platform/file_util.h"

#include <cerrno>
#include <iconv.h>

namespace tessellor {
namespace {

// Any byte from 0x80 up must start a sequence that CharLength measures as longer than one byte; a
// length of 1 marks the text as not UTF-8 and sends DecodeText to its Latin-1 path.
bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t length = CharLength(s, i);
        if (length == 1)
            return false;
        i += length;
    }
    return true;
}

// Converts into a buffer twice the input size plus 16, doubles it on E2BIG and resumes after the
// bytes already written; returns an empty string when iconv cannot open the encoding.
std::string Convert(const std::string& bytes, const char* from)
{
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* dst = &out[0];
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                const size_t used = static_cast<size_t>(dst - out.data());
                out.resize(out.size() * 2);
                dst = &out[used];
                outLeft = out.size() - used;
                continue;
            }
            // A broken sequence: skip one unit and go on.
            ++in;
            --inLeft;
        }
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    iconv_close(cd);
    return out;
}

std::string Trim(const std::string& s)
{
    const char* blanks = " \t\r\n\f\v";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

std::string DecodeText(const std::string& bytes)
{
    auto starts = [&](const char* bom, size_t n) { return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0; };
    if (starts("\xEF\xBB\xBF", 3))
        return bytes.substr(3);
    // The four-byte UTF-32 marks are tested before the two-byte UTF-16 ones because FF FE also
    // begins the UTF-32LE mark.
    if (starts("\xFF\xFE\x00\x00", 4))
        return Convert(bytes.substr(4), "UTF-32LE");
    if (starts("\x00\x00\xFE\xFF", 4))
        return Convert(bytes.substr(4), "UTF-32BE");
    if (starts("\xFF\xFE", 2))
        return Convert(bytes.substr(2), "UTF-16LE");
    if (starts("\xFE\xFF", 2))
        return Convert(bytes.substr(2), "UTF-16BE");
    if (ValidUtf8(bytes))
        return bytes;
    // Latin-1 fallback: each byte from 0x80 up becomes two UTF-8 bytes, e.g. 0xE9 gives 0xC3 0xA9.
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

Filters::~Filters()
{
    for (auto& rule : m_rules)
        if (rule->isRegex)
            regfree(&rule->regex);
}

// A missing file (ENOENT after the failed read) leaves no rules and succeeds, so every path is
// included.
bool Filters::Load(const std::string& path, std::vector<std::string>& warnings, std::string& error)
{
    std::string bytes, why;
    if (!platform::ReadWholeFile(path, bytes, &why)) {
        if (errno == ENOENT)
            return true;
        error = "Cannot read the filters file: " + why;
        return false;
    }
    const std::string text = DecodeText(bytes);
    size_t lineNumber = 0;
    bool lastIsInclude = false;
    // Using <= reads the text after the last line break as a final line; an empty text yields one
    // empty line, which is skipped.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        // CR LF counts as one line end.
        start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        auto rule = std::make_unique<Rule>();
        std::string body;
        if (line[0] == '+' || line[0] == '-') {
            rule->include = line[0] == '+';
            body = line.substr(1);
            if (!body.empty())
                rule->wildcard = std::make_unique<Wildcard>(body);
        } else if (line.compare(0, 2, "i:") == 0 || line.compare(0, 2, "e:") == 0) {
            rule->include = line[0] == 'i';
            body = line.substr(2);
            if (!body.empty()) {
                // REG_NOSUB because only match or no match is needed, not submatch positions.
                const int rc = regcomp(&rule->regex, body.c_str(), REG_EXTENDED | REG_NOSUB);
                if (rc != 0) {
                    char message[256];
                    regerror(rc, &rule->regex, message, sizeof message);
                    error = "Invalid regular expression in the filters file, line " + std::to_string(lineNumber) +
                            ": " + body + " (" + message + ")";
                    return false;
                }
                rule->isRegex = true;
            }
        }
        // Lines with no known prefix, and prefixes with nothing after them, keep an empty body and
        // are reported instead of stored, so every stored rule holds either a wildcard or a
        // compiled regex.
        if (body.empty()) {
            warnings.push_back("Ignoring line " + std::to_string(lineNumber) + " of the filters file: " + line);
            continue;
        }
        lastIsInclude = rule->include;
        m_rules.push_back(std::move(rule));
    }
    m_defaultInclude = !lastIsInclude;
    return true;
}

bool Filters::Included(const std::string& relativePath, bool isFolder) const
{
    const std::string text = isFolder ? relativePath + "/" : relativePath;
    for (const auto& rule : m_rules) {
        if (rule->isRegex) {
            if (regexec(&rule->regex, text.c_str(), 0, nullptr, 0) == 0)
                return rule->include;
            continue;
        }
        if (rule->wildcard->Matches(text))
            return rule->include;
        // Tried after Matches and only for include wildcards, so an earlier rule that matches the
        // folder itself still decides; regex rules never include a folder this way.
        if (isFolder && rule->include && rule->wildcard->CouldMatchBelow(text))
            return true;
    }
    return m_defaultInclude;
}

}  // namespace tessellor
