/*
 * Window-free rules behind the repository dialog: trimming and accepting pattern entries, turning
 * an excluded folder into a filter row, normalising folder paths, default rows for drive roots,
 * and which list buttons a selection allows. Only the one-argument NormalizeFolderPath reads
 * process state, namely the working directory and the home folder.
 */
#include "filters/filter_rules.h"

#include "platform/file_util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <unistd.h>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string CurrentFolder()
{
    // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles (4096, 8192,
    // ...) until the path fits. Any other failure yields the root folder.
    std::string buffer(4096, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.c_str();
}

}  // namespace

std::string TrimBlanks(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool IsAcceptedPattern(const std::string& trimmed)
{
    // The bare markers are refused first, because the StartsWith tests below would accept them. A
    // lone "#" still passes.
    if (trimmed.empty() || trimmed == "+" || trimmed == "-" || trimmed == "e:" || trimmed == "i:")
        return false;
    return StartsWith(trimmed, "+") || StartsWith(trimmed, "-") || StartsWith(trimmed, "e:") ||
           StartsWith(trimmed, "i:") || StartsWith(trimmed, "#");
}

ExcludeRefusal MakeExcludeRow(const std::string& repository, const std::string& folder, std::string& row)
{
    row.clear();
    // The root folder is the one repository that ends in the separator already.
    const std::string prefix = repository == "/" ? repository : repository + "/";
    // Example: repository "/data" gives prefix "/data/". "/data" itself, "/data/" and "/database"
    // are refused, while "/data/tmp" gives the row "-tmp/".
    if (repository.empty() || folder.size() <= prefix.size() || !StartsWith(folder, prefix))
        return ExcludeRefusal::OutsideRepository;
    const std::string relative = folder.substr(prefix.size());
    if (relative.find_first_of("\r\n") != std::string::npos)
        return ExcludeRefusal::LineBreak;
    row = "-" + relative + "/";
    return ExcludeRefusal::None;
}

std::string NormalizeFolderPath(const std::string& path, const std::string& currentFolder, const std::string& home)
{
    std::string full = path;
    // Only "~" and "~/..." are expanded. "~user" stays a relative name and is joined to
    // currentFolder.
    if (full == "~" || StartsWith(full, "~/"))
        full = home + full.substr(1);
    if (full.empty() || full[0] != '/')
        full = currentFolder + "/" + full;

    std::vector<std::string> parts;
    size_t begin = 0;
    // The loop runs one step past the last separator so that the final component is read. Empty
    // and "." parts drop out, which removes doubled and trailing separators, and ".." at the root
    // is ignored. Example: "/a/./b//../c/" becomes "/a/c".
    while (begin <= full.size()) {
        size_t end = full.find('/', begin);
        if (end == std::string::npos)
            end = full.size();
        const std::string part = full.substr(begin, end - begin);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    if (parts.empty())
        return "/";
    std::string result;
    for (const auto& part : parts)
        result += "/" + part;
    return result;
}

std::string NormalizeFolderPath(const std::string& path)
{
    return NormalizeFolderPath(path, CurrentFolder(), platform::HomeFolder());
}

bool IsDriveRoot(const std::string& path)
{
    return path.size() == 2 && path[1] == ':';
}

std::vector<std::string> DriveRootDefaultRows(const std::vector<std::string>& subfolderNames)
{
    std::vector<std::string> rows;
    for (const auto& name : subfolderNames) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Only the first matching name gets a row, in the order given. The System Volume
        // Information row is added whether that folder exists or not.
        if (EndsWith(upper, "$RECYCLE.BIN")) {
            rows.push_back("-" + name + "/");
            break;
        }
    }
    rows.push_back("-System Volume Information/");
    return rows;
}

PatternButtonState PatternButtonsFor(int selection, int count)
{
    PatternButtonState state;
    if (selection < 0 || selection >= count)
        return state;
    state.canDelete = true;
    state.canMoveUp = selection != 0;
    state.canMoveDown = selection + 1 != count;
    return state;
}

int SelectionAfterDelete(int removed, int countAfter)
{
    int index = removed;
    // Example: deleting row 2 of 3 leaves 2 rows, so index clamps to 1. A result of 0 maps to -1.
    if (index >= countAfter)
        index = countAfter - 1;
    return index > 0 ? index : -1;
}

int MoveTarget(int selection, int count, int step)
{
    if (selection < 0 || selection >= count)
        return -1;
    const int target = selection + step;
    return target >= 0 && target < count ? target : -1;
}
