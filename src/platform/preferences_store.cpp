#include "platform/preferences_store.h"

#include "platform/file_util.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// Keys are written as wxFileConfig writes entry names: characters outside its safe set
// are escaped with a backslash.
std::string EscapeKey(const std::string& key)
{
    std::string out;
    for (unsigned char c : key) {
        if (!(std::isalnum(c) || c >= 0x80 || std::strchr("@_/-!.*%()", c)))
            out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

std::string UnescapeKey(const std::string& key)
{
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '\\' && i + 1 < key.size())
            ++i;
        out += key[i];
    }
    return out;
}

}  // namespace

std::string PreferencesStore::DefaultPath()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg)
        base = xdg;
    else
        base = HomeFolder() + "/.config";
    return base + "/meridox/preferences";
}

PreferencesStore::PreferencesStore(std::string path) : m_path(std::move(path)) {}

std::string PreferencesStore::EscapeValue(const std::string& value)
{
    if (value.empty())
        return value;
    // Leading blanks (and a leading quote) only survive inside quotes.
    const bool quote = IsBlank(value[0]) || value[0] == '"' || IsBlank(value.back());
    std::string out;
    if (quote)
        out += '"';
    for (char c : value) {
        switch (c) {
        // A raw NUL byte would make the whole file read as damaged (see Parse), and every
        // setting would be lost at the next start; values from the service's answer can
        // hold one.
        case '\0': out += "\\0"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"':
            out += quote ? "\\\"" : "\"";
            break;
        default: out += c;
        }
    }
    if (quote)
        out += '"';
    return out;
}

std::string PreferencesStore::UnescapeValue(const std::string& text)
{
    std::string s = text;
    bool quoted = s.size() >= 2 && s.front() == '"' && s.back() == '"';
    if (quoted)
        s = s.substr(1, s.size() - 2);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        switch (s[++i]) {
        case '0': out += '\0'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += s[i];
        }
    }
    return out;
}

bool PreferencesStore::Parse(const std::string& text, std::map<std::string, std::string>& values)
{
    values.clear();
    std::string group;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.find('\0') != std::string::npos)
            return false;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return false;
            group = line.substr(1, line.size() - 2);
            if (!group.empty() && group[0] == '/')
                group.erase(0, 1);
            continue;
        }
        // The first '=' that is not escaped separates key and value.
        size_t eq = std::string::npos;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
                continue;
            }
            if (line[i] == '=') {
                eq = i;
                break;
            }
        }
        if (eq == std::string::npos || eq == 0)
            return false;
        // A name of nothing but a carriage return trims to nothing, as a line that starts
        // with "=" has none: taken in, it would be written back as such a line, and the
        // file would no longer read at the next start.
        const std::string name = Trim(line.substr(0, eq));
        if (name.empty())
            return false;
        std::string key = UnescapeKey(name);
        if (!group.empty())
            key = group + "/" + key;
        values[key] = UnescapeValue(Trim(line.substr(eq + 1)));
    }
    return true;
}

std::string PreferencesStore::Serialize() const
{
    std::string out;
    for (const auto& [key, value] : m_values) {
        // Values of grouped keys ("a/b") stay flat: this store never writes groups.
        out += EscapeKey(key);
        out += '=';
        out += EscapeValue(value);
        out += '\n';
    }
    return out;
}

bool PreferencesStore::Load(std::string* notice)
{
    m_values.clear();
    m_writeRefusal.clear();
    std::string text;
    const bool read = ReadWholeFile(m_path, text);
    const int readErrno = errno;
    if (!read && readErrno == ENOENT)
        return true;
    if (read && Parse(text, m_values))
        return true;
    m_values.clear();

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    // Moved rather than copied: a file that cannot be read cannot be copied either, and
    // must not be replaced by the empty store at the next write.
    const std::string why = read ? "" : std::string(" (") + std::strerror(readErrno) + ")";
    std::string aside, moveError;
    if (MoveAside(m_path, std::string(read ? ".corrupt-" : ".unreadable-") + stamp, aside, &moveError)) {
        if (notice)
            *notice = "The preferences file " + m_path + " could not be read" + why + "; it was kept as " + aside +
                      " and default settings are used.";
        return false;
    }
    m_writeRefusal = m_path + " could not be read and is left as it is";
    if (notice)
        *notice = "The preferences file " + m_path + " could not be read" + why + " and could not be kept aside (" +
                  moveError + "); default settings are used and no setting is saved.";
    return false;
}

void PreferencesStore::RemoveStaleTemporaryFiles() const
{
    platform::RemoveStaleTemporaryFiles(m_path);
}

std::optional<std::string> PreferencesStore::Get(const std::string& key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool PreferencesStore::Set(const std::string& key, const std::string& value, std::string* error)
{
    // The value is kept in memory even when the disk refuses it, so the running
    // application goes on with what the user chose and the next write saves it too.
    m_values[key] = value;
    return Flush(error);
}

void PreferencesStore::SetWithoutWriting(const std::string& key, const std::string& value)
{
    m_values[key] = value;
}

bool PreferencesStore::Flush(std::string* error) const
{
    if (!m_writeRefusal.empty()) {
        if (error)
            *error = m_writeRefusal;
        return false;
    }
    // The atomic rename would replace a read-only file as easily as any other.
    if (IsReadOnlyFile(m_path)) {
        if (error)
            *error = m_path + ": the file is read-only";
        return false;
    }
    return MakeFolders(ParentFolder(m_path), error) && WriteFileAtomically(m_path, Serialize(), error);
}

}  // namespace platform
