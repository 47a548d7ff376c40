// A listing as the restore dialog reads it. The input's first line is what the user typed
// in "List only these files:" (trimmed as the dialog trims it), every later line one line
// of the engine's output. Each line goes where the dialog sends it: the failure check,
// the tree builder, and (as during a restore) the download progress; the first line is
// also read as a revision description. The tree lives in memory and checks every
// promise the builder makes to the tree control.
#include "engine/engine_patterns.h"
#include "fuzz_support.h"
#include "restore/listing_patterns.h"
#include "restore/listing_tree.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using fuzzsupport::Within;

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

class CheckingTree : public ListingTreeSink {
public:
    CheckingTree() { m_items.push_back(Item{"", false, nullptr, {}}); }

    Node Root() { return &m_items.front(); }
    size_t Files() const { return m_files; }
    size_t Folders() const { return m_folderPaths.size(); }

    Node InsertDirectory(Node parentNode, Node previousNode, std::string_view name) override
    {
        Item* parent = Known(parentNode);
        FUZZ_CHECK(!parent->file && name.find('/') == std::string_view::npos);
        Item* added = Add(parent, previousNode, Item{parent->path + std::string(name) + "/", false, parent, {}});
        // The builder finds folders through its index: one folder is never made twice.
        FUZZ_CHECK(m_folderPaths.insert(added->path).second);
        return added;
    }

    Node InsertFile(Node parentNode, Node previousNode, std::string_view name, const SnapshotFileFields& entry) override
    {
        Item* parent = Known(parentNode);
        FUZZ_CHECK(!parent->file && !name.empty() && name.find('/') == std::string_view::npos);
        // Files always go last; the builder hands over its record of the last child.
        FUZZ_CHECK(parent->children.empty() ? previousNode == nullptr : previousNode == parent->children.back());
        Item* added = Add(parent, previousNode, Item{parent->path + std::string(name), true, parent, {}});
        // The item sits where the entry's path says, whatever folders the path shared with
        // the entry before it.
        FUZZ_CHECK(added->path == entry.path);
        ++m_files;
        return added;
    }

private:
    struct Item {
        std::string path;  // from the revision item down; folders end in "/"
        bool file;
        Item* parent;
        std::vector<Item*> children;
    };

    Item* Known(Node node)
    {
        FUZZ_CHECK(node != nullptr);
        for (Item& item : m_items) {
            if (&item == node)
                return &item;
        }
        FUZZ_CHECK(!"a node the tree never handed out");
        return nullptr;
    }

    Item* Add(Item* parent, Node previousNode, Item item)
    {
        m_items.push_back(std::move(item));
        Item* added = &m_items.back();
        auto& siblings = parent->children;
        if (!previousNode) {
            siblings.insert(siblings.begin(), added);
            return added;
        }
        size_t at = 0;
        while (at < siblings.size() && siblings[at] != previousNode)
            ++at;
        FUZZ_CHECK(at < siblings.size());  // the previous item is a child of the parent
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at + 1), added);
        return added;
    }

    std::deque<Item> m_items;
    std::set<std::string> m_folderPaths;
    size_t m_files = 0;
};

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

void CheckDownloadProgress(const std::string& line)
{
    std::string_view text, percent;
    if (!MatchDownloadProgress(line, text, percent))
        return;
    // "([0-9]+\.[0-9])%": the dialog reads it with strtod and it is always a number.
    FUZZ_CHECK(Within(line, text) && Within(line, percent) && !text.empty());
    FUZZ_CHECK(percent.size() >= 3 && percent[percent.size() - 2] == '.' && IsDigit(percent.back()));
    const std::string number(percent);
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    FUZZ_CHECK(end == number.c_str() + number.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t firstEnd = std::min(input.find('\n'), input.size());
    const std::string_view patternLine = input.substr(0, firstEnd);
    RevisionNumberOf(patternLine);

    CheckingTree tree;
    ListingTreeBuilder builder;
    builder.Begin(tree, tree.Root(), std::string(Trimmed(patternLine)));
    const WildcardPattern filter(Trimmed(patternLine));

    size_t shownFiles = 0;
    size_t at = firstEnd + 1;
    while (at <= input.size() && firstEnd < input.size()) {
        const size_t end = std::min(input.find('\n', at), input.size());
        const std::string line(input.substr(at, end - at));
        at = end + 1;

        EngineLogFields failure;
        if (MatchEngineLogLine(line, failure))
            IsFailureLevel(failure.level);

        // Until the engine has announced a number of entries, a line that announces one is
        // read as that and nothing else.
        std::string_view count;
        const bool announces = builder.Total() == 0 && MatchSnapshotEntries(line, count);
        SnapshotFileFields entry;
        if (!announces && MatchSnapshotFile(line, entry)) {
            FUZZ_CHECK(Within(line, entry.size) && Within(line, entry.time) && Within(line, entry.hash) &&
                       Within(line, entry.path) && !entry.size.empty() && entry.time.size() == 19 &&
                       !entry.path.empty());
            if ((Trimmed(patternLine).empty() || filter.Matches(entry.path)) && entry.path.back() != '/')
                ++shownFiles;
        }
        const float fraction = builder.HandleLine(line);
        const std::string status = builder.StatusText();
        FUZZ_CHECK(fraction == -1.0f || fraction >= 0.0f);
        // "seen / total" as it stood at the last entry shown: never ahead of the entries seen.
        const std::string totalText = " / " + std::to_string(builder.Total());
        FUZZ_CHECK(status.empty() ||
                   (status.size() > totalText.size() &&
                    status.compare(status.size() - totalText.size(), totalText.size(), totalText) == 0 &&
                    std::stoll(status.substr(0, status.size() - totalText.size())) <= builder.Processed()));
        FUZZ_CHECK(builder.Processed() >= 0 && builder.Total() >= 0);

        CheckDownloadProgress(line);
    }
    FUZZ_CHECK(tree.Files() == shownFiles);
    FUZZ_CHECK(tree.Folders() == builder.DirectoryCount());
    builder.End();
    return 0;
}
