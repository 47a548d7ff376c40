/*
 * Turns the restore dialog's selection into engine arguments and log text. Names are put in their
 * listed form, where control characters show as "?", then joined into paths and escaped into
 * restore patterns. RestoreInvocation and ViewInvocation build the engine commands together with
 * the text the log view shows for them. ContextMenuFor and SplitOutputLines are small helpers for
 * the tree's menu and for a viewed file's output.
 */
#include "restore/restore_command.h"

#include "restore/listing_patterns.h"
#include "restore/wildcard.h"

#include "engine/engine_text.h"

namespace {

// The argument text of the options, then each free argument in double quotes and
// followed by a blank, the way the user reads paths with blanks in the log view.
std::string DisplayText(const EngineCommand& options, const std::vector<std::string>& quoted)
{
    // The option arguments come already joined from ArgumentText. The free arguments are shown in
    // listed form, so a name holding a tab appears with "?", and the text always ends with a
    // blank.
    std::string text = options.ArgumentText() + " ";
    for (const std::string& argument : quoted)
        text += "\"" + ShownName(argument) + "\" ";
    return text;
}

}  // namespace

std::string ListedForm(std::string_view name)
{
    std::string listed(name);
    for (char& c : listed) {
        // Bytes below 0x20 and DEL become "?", while bytes 0x80 and above are left for the text
        // decoding, so multi-byte UTF-8 stays intact.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return listed;
}

bool MayHideControlCharacters(std::string_view listedName)
{
    // Any "?" counts, including a real one, so this can say yes needlessly but never misses a
    // hidden control character.
    return listedName.find('?') != std::string_view::npos;
}

std::string ShownName(std::string_view bytes)
{
    return EngineBytesToText(ListedForm(bytes));
}

std::string ItemPath(const std::vector<std::string>& names)
{
    std::string path;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            path += '/';
        path += names[i];
    }
    return path;
}

std::vector<std::string> RestorePatterns(const std::vector<SelectedTreeItem>& selection, NameMatch match)
{
    std::vector<std::string> patterns;
    for (const SelectedTreeItem& item : selection) {
        // The revision item makes the result empty and drops any patterns made before it, because
        // no pattern means the whole revision.
        if (item.isRevisionItem)
            return {};
        std::string pattern;
        for (size_t i = 0; i < item.names.size(); ++i) {
            if (i > 0)
                pattern += '/';
            pattern += match == NameMatch::Exact ? EscapeWildcard(item.names[i]) : EscapeListedName(item.names[i]);
        }
        if (item.hasChildren)
            pattern += "/*";
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

EngineInvocation RestoreInvocation(int revision, std::string_view rateText, std::string_view threadsText,
                                   const std::vector<std::string>& patterns, bool overwrite)
{
    std::vector<std::string> options{"restore", "-stats", "-r", std::to_string(revision)};
    if (overwrite)
        options.push_back("-overwrite");
    // A rate text of "0", or one without a leading number above 0, adds no limit.
    const int32_t rate = ReadLeadingInt(rateText);
    if (rate > 0) {
        options.push_back("-limit-rate");
        options.push_back(std::to_string(rate));
    }
    if (!threadsText.empty()) {
        options.push_back("-threads");
        options.emplace_back(threadsText);
    }
    options.push_back("--");
    // The display text is built from the options ending in "--" before the patterns join them, so
    // it shows each pattern once, in quotes.
    const std::string display = DisplayText(EngineCommand(options), patterns);
    options.insert(options.end(), patterns.begin(), patterns.end());
    return {EngineCommand(options), display};
}

EngineInvocation ViewInvocation(int revision, const std::string& path)
{
    std::vector<std::string> options{"cat", "-r", std::to_string(revision)};
    if (!path.empty() && path[0] == '-')
        options.push_back("--");
    EngineInvocation invocation{EngineCommand(options), ""};
    invocation.displayText = DisplayText(invocation.command, {path});
    // DisplayText always ends with a blank, so there is always a character to drop.
    invocation.displayText.pop_back();  // no blank after the one path
    options.push_back(path);
    invocation.command = EngineCommand(options);
    return invocation;
}

ContextMenuState ContextMenuFor(size_t selectedCount, bool singleItemHasChildren)
{
    // No selection enables nothing. One item can be viewed only if it has no children. More than
    // one item can only be restored.
    if (selectedCount == 0)
        return {false, false};
    if (selectedCount == 1)
        return {!singleItemHasChildren, true};
    return {false, true};
}

std::vector<std::string> SplitOutputLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // An empty input gives no lines. "a\n\nb" gives "a", "" and "b", and a trailing line feed adds
    // no empty last line because the loop stops at the end.
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
