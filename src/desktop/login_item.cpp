/*
 * Manages an XDG autostart desktop entry for start at login. FindEntry reads the file at
 * AutostartEntryPath and parses only its [Desktop Entry] group with ReadEntry. It compares the
 * Exec value with DesktopExecValue of the program, and SetLoginItem acts on that verdict: it
 * writes the whole entry to add and unlinks the file to remove. An unreadable file counts as
 * Other, so adding overwrites it and removing leaves it.
 */
#include "desktop/login_item.h"

#include "platform/file_util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <syslog.h>
#include <unistd.h>

namespace {

void LogFailure(const std::string& text)
{
    ::openlog("meridox", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%s", text.c_str());
}

std::string ConfigFolder()
{
    if (const char* env = std::getenv("XDG_CONFIG_HOME"); env && *env == '/')
        return env;
    return platform::HomeFolder() + "/.config";
}

struct EntryLines {
    std::string exec;
    bool hidden = false;
};

EntryLines ReadEntry(const std::string& text)
{
    EntryLines entry;
    std::istringstream lines(text);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(lines, line)) {
        // Strips a trailing carriage return so files with CRLF line ends compare the same as LF
        // files.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Every group header resets the flag, so keys under a later header such as "[Desktop
            // Action x]" are skipped.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // Returns the text after "key =" when the line starts with `key`, allowing spaces on both
        // sides of "=", so "Exec = /a" yields "/a". "ExecX=/a" yields null because the character
        // after the key is neither a space nor "=". The pointer points into `line` and is used
        // before the next getline.
        auto value = [&](const char* key) -> const char* {
            const std::size_t n = std::strlen(key);
            if (line.compare(0, n, key) != 0)
                return nullptr;
            std::size_t pos = n;
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            if (pos >= line.size() || line[pos] != '=')
                return nullptr;
            ++pos;
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            return line.c_str() + pos;
        };
        // When a key repeats, the last one wins; Hidden counts only for the exact text "true".
        if (const char* v = value("Exec"))
            entry.exec = v;
        else if (const char* v = value("Hidden"))
            entry.hidden = std::strcmp(v, "true") == 0;
    }
    return entry;
}

enum class Found { Ours, Other, None };

Found FindEntry(const std::string& program)
{
    const std::string path = AutostartEntryPath();
    if (!platform::IsFile(path))
        return Found::None;
    std::string text;
    std::string error;
    if (!platform::ReadWholeFile(path, text, &error)) {
        LogFailure("Failed to read the autostart entry " + path + ": " + error);
        return Found::Other;
    }
    const EntryLines entry = ReadEntry(text);
    // The file's Exec text is compared with the escaped form this code writes, character for
    // character, so an entry quoted any other way counts as Other.
    return !entry.hidden && entry.exec == DesktopExecValue(program) ? Found::Ours : Found::Other;
}

}  // namespace

std::string AutostartEntryPath()
{
    return ConfigFolder() + "/autostart/meridox.desktop";
}

std::string CurrentExecutable()
{
    char buffer[4096];
    // readlink does not terminate the buffer, so the returned length builds the string. A failure
    // gives empty text, which IsLoginItem and SetLoginItem treat as having no program.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string DesktopExecValue(const std::string& program)
{
    // First the Exec field's own quoting (inside double quotes, backslash before " ` $
    // and \; "%" doubled), then the escapes of any string value (backslash, newline, tab,
    // carriage return).
    std::string quoted = "\"";
    // Example: "/opt/a$b" becomes "/opt/a\$b" in quotes here, and the second pass doubles that
    // backslash, so the file holds "/opt/a\\$b". "/x%y" becomes "/x%%y".
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string AutostartEntryText(const std::string& program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=MERIDOX\n"
           "Comment=Runs scheduled backups in the background\n"
           "Exec=" +
           DesktopExecValue(program) +
           "\n"
           "Icon=meridox\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool IsLoginItem(const std::string& program)
{
    return !program.empty() && FindEntry(program) == Found::Ours;
}

void SetLoginItem(bool enable, const std::string& program)
{
    if (program.empty()) {
        LogFailure("Failed to find the application's executable for the autostart entry");
        return;
    }
    const Found found = FindEntry(program);
    const std::string path = AutostartEntryPath();
    std::string error;
    if (enable) {
        // Only an entry already naming this program is left alone; an Other or unreadable entry is
        // overwritten.
        if (found == Found::Ours)
            return;
        // The folders come first; an error from either step ends up in the same log line.
        if (!platform::MakeFolders(platform::ParentFolder(path), &error, 0700) ||
            !platform::WriteFileAtomically(path, AutostartEntryText(program), &error, 0644))
            LogFailure("Failed to write the autostart entry " + path + ": " + error);
        return;
    }
    if (found != Found::Ours)
        return;
    // ENOENT means the file went away after FindEntry looked, which already counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        LogFailure("Failed to remove the autostart entry " + path + ": " + std::strerror(errno));
}
