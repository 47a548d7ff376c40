/*
 * Locates, decodes, encodes, reads and writes a repository's filters file. Reading goes
 * ReadFiltersFile → platform::ReadWholeFile → DecodeFiltersText, which turns the bytes into UTF-8
 * according to a byte-order mark, or by validity with Latin-1 as fallback, and splits them into
 * trimmed, non-blank rows. Writing goes WriteFiltersFile → EncodeFiltersText →
 * platform::WriteFileAtomically, keeping the replaced file's permission bits or deriving new ones
 * from the umask. Both paths create the .tessellor folder only when the repository folder exists.
 */
#include "filters/filters_file.h"

#include "platform/file_util.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

// Used for code points out of range, for surrogates and for incomplete units at the end of UTF-16
// or UTF-32 input.
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    // Values above U+10FFFF and surrogates cannot be encoded as UTF-8, so they become U+FFFD.
    // Example: U+00E9 takes the two-byte branch and gives 0xC3 0xA9.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text, size_t from)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = from;
    while (i < n) {
        const unsigned char b = p[i];
        size_t extra;
        char32_t c;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte. When it reaches n, the sequence is
        // cut short and the text is invalid.
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Indexed by the continuation count, these are the smallest code points that need that
        // many bytes, so anything lower is overlong. Example: C0 80 decodes to 0 with extra 1 and
        // is refused.
        static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string Latin1ToUtf8(const std::string& bytes, size_t from)
{
    std::string out;
    // Each byte becomes one code point, so the output is at least as long as the input after
    // `from`.
    out.reserve(bytes.size() - from);
    for (size_t i = from; i < bytes.size(); ++i)
        AppendUtf8(out, static_cast<unsigned char>(bytes[i]));
    return out;
}

std::string Utf16ToUtf8(const std::string& bytes, size_t from, bool bigEndian)
{
    std::string out;
    auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (char32_t(a) << 8 | b) : (char32_t(b) << 8 | a);
    };
    size_t i = from;
    while (i + 1 < bytes.size()) {
        const char32_t u = unit(i);
        i += 2;
        // A high surrogate followed by a low one combines into one code point. Example: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            const char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        AppendUtf8(out, u);  // a lone surrogate becomes the replacement character
    }
    if (i < bytes.size())
        AppendUtf8(out, kReplacement);  // an odd byte at the end
    return out;
}

std::string Utf32ToUtf8(const std::string& bytes, size_t from, bool bigEndian)
{
    std::string out;
    size_t i = from;
    for (; i + 3 < bytes.size(); i += 4) {
        char32_t c = 0;
        for (int k = 0; k < 4; ++k) {
            // In big-endian order the four bytes are read first to last, otherwise last to first,
            // so c always accumulates the most significant byte first.
            const auto b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
            c = (c << 8) | b;
        }
        AppendUtf8(out, c);
    }
    if (i < bytes.size())
        AppendUtf8(out, kReplacement);
    return out;
}

bool StartsWith(const std::string& bytes, const char* mark, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), mark, length) == 0;
}

std::string ToUtf8(const std::string& bytes)
{
    // UTF-32 LE's mark begins with UTF-16 LE's, so it is tested first.
    if (StartsWith(bytes, "\xFF\xFE\x00\x00", 4))
        return Utf32ToUtf8(bytes, 4, false);
    if (StartsWith(bytes, "\x00\x00\xFE\xFF", 4))
        return Utf32ToUtf8(bytes, 4, true);
    // A UTF-8 mark followed by invalid bytes is read as Latin-1 from after the mark, so the mark
    // itself never reaches the rows.
    if (StartsWith(bytes, "\xEF\xBB\xBF", 3))
        return IsValidUtf8(bytes, 3) ? bytes.substr(3) : Latin1ToUtf8(bytes, 3);
    if (StartsWith(bytes, "\xFF\xFE", 2))
        return Utf16ToUtf8(bytes, 2, false);
    if (StartsWith(bytes, "\xFE\xFF", 2))
        return Utf16ToUtf8(bytes, 2, true);
    // Without a mark, valid UTF-8 passes through unchanged; otherwise each byte maps to its
    // Latin-1 code point.
    return IsValidUtf8(bytes, 0) ? bytes : Latin1ToUtf8(bytes, 0);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void AddTrimmed(std::vector<std::string>& rows, const std::string& text, size_t begin, size_t end)
{
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    if (begin < end)
        rows.push_back(text.substr(begin, end - begin));
}

// The mode a newly created file gets from the process's file-creation mask.
mode_t NewFileMode()
{
    // The Umask field is parsed as octal. Example: 0022 gives 0666 & ~022 = 0644. Without the file
    // or the line, 0644 is used.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    }
    return 0644;
}

}  // namespace

std::string FiltersFolderPath(const std::string& repository)
{
    // The root folder already ends in the separator.
    if (!repository.empty() && repository.back() == '/')
        return repository + ".tessellor";
    return repository + "/.tessellor";
}

std::string FiltersFilePath(const std::string& repository)
{
    return FiltersFolderPath(repository) + "/filters";
}

std::vector<std::string> DecodeFiltersText(const std::string& bytes)
{
    const std::string text = ToUtf8(bytes);
    std::vector<std::string> rows;
    size_t begin = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        AddTrimmed(rows, text, begin, i);
        // Skipping the LF of a CR LF pair keeps the pair as one line end. A lone CR or a lone LF
        // also ends a line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        begin = i + 1;
    }
    // Text after the last line end is a row too, so a final line without a newline is kept.
    AddTrimmed(rows, text, begin, text.size());
    return rows;
}

std::string EncodeFiltersText(const std::vector<std::string>& rows)
{
    std::string text;
    for (const auto& row : rows) {
        text += row;
        text += '\n';
    }
    return text;
}

bool ReadFiltersFile(const std::string& repository, std::vector<std::string>& rows, std::string* error)
{
    rows.clear();
    // A repository that is not there (a drive that is not mounted) is never made here:
    // its filters would go into an empty mount point.
    if (!platform::IsFolder(repository))
        return true;
    // The engine expects the folder; a failure to make it shows up when the file is saved.
    platform::MakeFolders(FiltersFolderPath(repository), nullptr, 0777);
    const std::string path = FiltersFilePath(repository);
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes, error)) {
        // ENOENT means the file is absent, which counts as an empty filter list, so the error text
        // is cleared and true is returned.
        if (errno == ENOENT) {
            if (error)
                error->clear();
            return true;
        }
        return false;
    }
    rows = DecodeFiltersText(bytes);
    return true;
}

bool WriteFiltersFile(const std::string& repository, const std::vector<std::string>& rows, std::string* error)
{
    if (!platform::IsFolder(repository)) {
        if (error)
            *error = "the folder " + repository + " does not exist";
        return false;
    }
    if (!platform::MakeFolders(FiltersFolderPath(repository), error, 0777))
        return false;
    const std::string path = FiltersFilePath(repository);
    // Keep the mode of the file it replaces (the temporary file starts private).
    struct stat st {};
    // When stat succeeds, the existing file's permission bits are kept (07777 drops the file-type
    // bits). Otherwise the new file takes 0666 minus the umask.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    return platform::WriteFileAtomically(path, EncodeFiltersText(rows), error, static_cast<int>(mode));
}
