/*
 * Checks how engine listing lines become a tree. Each SNAPSHOT_FILE line becomes a file or folder.
 * Folders sit before files. A SNAPSHOT_ENTRIES line sets the total behind the progress and status
 * text. Listing feeds lines through a ListingTreeBuilder into a MemoryTree and compares a compact
 * shape string. LiteralTree rebuilds the same placement rules step by step, so random listings can
 * be checked against it. The later tests build into ListingTree directly, calling Begin before any
 * line and End after the last, and read back its columns, storage, positions, names and clearing.
 */
#include "memory_tree.h"

#include "restore/listing_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using restoretest::MemoryTree;

// An entry line has size, time, hash and path separated by single spaces, after the log prefix.
std::string FileLine(const std::string& path, const std::string& size = "10", const std::string& hash = "ab12")
{
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE " + size + " 2024-04-30 22:00:01 " + hash + " " + path;
}

// Size 0 and an empty hash column leave two spaces before the path; every caller passes a path
// ending in "/".
std::string FolderLine(const std::string& path)
{
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE 0 2024-04-30 22:00:01  " + path;
}

// The announced count becomes the denominator of the progress fraction and the "n / total" status.
std::string CountLine(int entries)
{
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_ENTRIES Entries: " + std::to_string(entries);
}

// Begin runs in the constructor, so Feed can hand lines to HandleLine at once; the pattern given
// there filters every later line.
struct Listing {
    MemoryTree tree;
    ListingTreeBuilder builder;
    // One value per fed line, -1 while no count has been announced.
    std::vector<float> progress;
    std::vector<std::string> statuses;  // after each line

    explicit Listing(const std::string& pattern = "") { builder.Begin(tree, tree.Root(), pattern); }

    void Feed(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            progress.push_back(builder.HandleLine(line));
            statuses.push_back(builder.StatusText());
        }
    }

    // For example, "b/{x} a/{y} c.txt": folders as "name/{children}", files by name, siblings
    // separated by blanks.
    std::string Shape() const { return restoretest::ShapeOf(tree.RootItem()); }
};

TEST(ListingTree, FoldersFirstInFirstSeenOrderThenFilesInListingOrder)
{
    Listing listing;
    listing.Feed({FileLine("b/x"), FolderLine("a/"), FileLine("c.txt"), FileLine("a/y")});
    // Folder b is created by b/x and folder a by the folder line, placed after b. c.txt is
    // appended after both folders although it came before a/. a/y goes into the existing a.
    EXPECT_EQ(listing.Shape(), "b/{x} a/{y} c.txt");
}

TEST(ListingTree, ShapesOfListings)
{
    const struct {
        std::vector<std::string> paths;  // a trailing "/" marks a folder entry
        const char* pattern;
        const char* shape;
    } cases[] = {
        {{"top.txt"}, "", "top.txt"},
        {{"z", "y/", "x", "y/a"}, "", "y/{a} z x"},
        {{"a/b/c/f1", "a/b/f2", "a/d/f3", "a/b/c/f4", "e/f5", "a/b/c/f6"}, "", "a/{b/{c/{f1 f4 f6} f2} d/{f3}} e/{f5}"},
        {{"dir/", "dir/a", "other/b", "dir/sub/c", "top.txt", "dir/sub/deeper/d"}, "dir/*", "dir/{sub/{deeper/{d} c} a}"},
        {{"docs/", "docs/a.txt", "docs/b.bin", "x/y/z.txt"}, "*.txt", "docs/{a.txt} x/{y/{z.txt}}"},
        {{"a b/\"q\" c.txt", "a b/"}, "", "a b/{\"q\" c.txt}"},
        {{"Dir/f", "dir/g"}, "dir/*", "dir/{g}"},
        {{"r?n", "ran", "r\\?n"}, "r\\?n", "r?n"},
        {{"r?n", "ran"}, "r?n", "r?n ran"},
        {{"a/", "a/", "a/f", "a/f"}, "", "a/{f f}"},
    };
    for (const auto& c : cases) {
        // A fresh Listing per case, so no case sees the nodes or pattern of another.
        Listing listing(c.pattern);
        std::vector<std::string> lines;
        for (const std::string& path : c.paths)
            lines.push_back(path.back() == '/' ? FolderLine(path) : FileLine(path));
        listing.Feed(lines);
        EXPECT_EQ(listing.Shape(), c.shape) << "pattern [" << c.pattern << "]";
    }
}

TEST(ListingTree, FileColumnsComeFromTheEntry)
{
    Listing listing;
    listing.Feed({FileLine("d/f", "4096", "00ffAB"), FolderLine("e/")});
    // The root's first child is d, made for d/f; the second is e, from the folder line.
    const auto& d = *listing.tree.RootItem().children.at(0);
    ASSERT_EQ(d.children.size(), 1u);
    EXPECT_EQ(d.children[0]->size, "4096");
    EXPECT_EQ(d.children[0]->time, "2024-04-30 22:00:01");
    EXPECT_EQ(d.children[0]->hash, "00ffAB");
    // A folder line adds the folder and nothing under it.
    EXPECT_TRUE(listing.tree.RootItem().children.at(1)->children.empty());
}

TEST(ListingTree, ProgressAndStatusFollowTheAnnouncedCount)
{
    Listing listing("dir/*");
    listing.Feed({"some other line", CountLine(4), FileLine("dir/a"), FileLine("elsewhere"), "noise",
                  FileLine("dir/b"), CountLine(100), FileLine("dir/c")});
    // Before the count, -1. At the count line, 0. dir/a is 1/4 = 0.25. The filtered elsewhere is
    // 2/4 = 0.5, but the status stays "1 / 4". noise is no entry and changes neither value. dir/b
    // is 3/4 and is shown. The second count line changes nothing. dir/c reaches 4/4 = 1.0.
    EXPECT_EQ(listing.progress, (std::vector<float>{-1.0f, 0.0f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f}));
    // A filtered-out entry advances the fraction but leaves the last shown count.
    EXPECT_EQ(listing.statuses,
              (std::vector<std::string>{"", "", "1 / 4", "1 / 4", "1 / 4", "3 / 4", "3 / 4", "4 / 4"}));
    // The later "Entries: 100" line does not replace the first announced total.
    EXPECT_EQ(listing.builder.Total(), 4);
}

TEST(ListingTree, WithoutACountEveryLineReturnsMinusOneAndTheStatusStays)
{
    Listing listing;
    listing.Feed({FileLine("a"), "noise", FolderLine("b/")});
    EXPECT_EQ(listing.progress, (std::vector<float>{-1.0f, -1.0f, -1.0f}));
    EXPECT_EQ(listing.statuses.back(), "");
    // Only the two entry lines are counted, not "noise", even with no total to compare against.
    EXPECT_EQ(listing.builder.Processed(), 2);
}

TEST(ListingTree, ANewListingStartsFromNothing)
{
    Listing listing;
    listing.Feed({CountLine(2), FileLine("a/x"), FileLine("a/y")});
    // Reset drops every MemoryTree item except a new root, so the builder's earlier nodes would be
    // stale.
    listing.tree.Reset();
    // A second Begin must clear the total, the known folders and the status, or a/z would go under
    // the old folder a.
    listing.builder.Begin(listing.tree, listing.tree.Root(), "");
    EXPECT_EQ(listing.builder.Total(), 0);
    EXPECT_EQ(listing.builder.DirectoryCount(), 0u);
    EXPECT_EQ(listing.builder.HandleLine(FileLine("a/z")), -1.0f);
    EXPECT_EQ(listing.builder.StatusText(), "");
    EXPECT_EQ(listing.Shape(), "a/{z}");
}

// The rules taken literally: every folder looked up by its path at every "/", new
// folders after the last folder under the same parent, files appended. The builder's
// shortcuts must give the same tree.
class LiteralTree {
public:
    explicit LiteralTree(const std::string& root) { m_root.name = root; }

    // Walks the path one character at a time. At each "/", the prefix before it is looked up in
    // m_index. An unknown prefix gets a new folder, inserted right after the newest folder of that
    // parent, or at the front when the parent has none. Folders therefore stay ahead of files in
    // first-seen order. A last character that is not "/" appends a file, so a/f given twice gives
    // two files. For "a/b/f", folders a and b are made or found, then f is appended to b.
    void Add(const std::string& path)
    {
        Node* parent = &m_root;
        size_t previousSlash = std::string::npos;
        for (size_t i = 0; i < path.size(); ++i) {
            // Start of the current component: just after the previous slash, or 0 for the first
            // one.
            const size_t nameStart = previousSlash == std::string::npos ? 0 : previousSlash + 1;
            if (path[i] == '/') {
                auto found = m_index.find(path.substr(0, i));
                if (found != m_index.end()) {
                    parent = found->second;
                } else {
                    auto folder = std::make_unique<Node>();
                    folder->name = path.substr(nameStart, i - nameStart);
                    Node* raw = folder.get();
                    auto& siblings = parent->children;
                    auto last = m_lastFolder.find(parent);
                    auto at = last == m_lastFolder.end()
                                  ? siblings.begin()
                                  : std::find_if(siblings.begin(), siblings.end(),
                                                 [&](const auto& s) { return s.get() == last->second; }) + 1;
                    siblings.insert(at, std::move(folder));
                    // Keyed by the full prefix, so an empty component keeps "a//" apart from "a/".
                    m_index[path.substr(0, i)] = raw;
                    m_lastFolder[parent] = raw;
                    parent = raw;
                }
                previousSlash = i;
            } else if (i + 1 == path.size()) {
                auto file = std::make_unique<Node>();
                file->name = path.substr(nameStart);
                file->file = true;
                parent->children.push_back(std::move(file));
            }
        }
    }

    std::string Shape() const { return restoretest::ShapeOf(m_root); }

private:
    struct Node {
        std::string name;
        bool file = false;
        std::vector<std::unique_ptr<Node>> children;
    };

    Node m_root;
    // Full path prefix without its trailing slash, mapped to the folder node.
    std::map<std::string, Node*> m_index;
    // Each parent mapped to the folder most recently inserted under it.
    std::map<Node*, Node*> m_lastFolder;
};

TEST(ListingTree, GeneratedListingsGiveTheLiteralTree)
{
    // A fixed seed makes every round repeatable, so a failing round number can be rerun.
    std::mt19937 random(7);
    // The empty name gives empty components such as "a//b" or a leading "/". "x y" puts a blank
    // inside a name.
    const std::vector<std::string> names = {"a", "b", "c", "ab", "", "x y"};
    std::uniform_int_distribution<size_t> pickName(0, names.size() - 1);
    std::uniform_int_distribution<int> depth(1, 5);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int round = 0; round < 300; ++round) {
        Listing listing;
        LiteralTree literal("revision");
        std::vector<std::string> lines;
        std::string previous;
        for (int entry = 0; entry < 60; ++entry) {
            std::string path;
            // Often a neighbour of the previous path, as real listings go.
            if (!previous.empty() && coin(random) != 0) {
                // The search starts before the last character, so a trailing slash is skipped.
                // "a/b/c" gives "a/b/", and "a/b/" gives "a/". For a one-character path, size()-2
                // wraps to npos and the whole string is searched.
                const size_t slash = previous.rfind('/', previous.size() - 2);
                path = slash == std::string::npos ? "" : previous.substr(0, slash + 1);
            }
            for (int level = depth(random); level > 0; --level)
                path += names[pickName(random)] + (level > 1 ? "/" : "");
            // One draw in four turns the path into a folder entry.
            if (coin(random) == 0)
                path += "/";
            // Only all-empty names at depth 1 with no prefix give an empty path; it is neither fed
            // nor added.
            if (path.empty())
                continue;
            previous = path;
            lines.push_back(path.back() == '/' ? FolderLine(path) : FileLine(path));
            literal.Add(path);
        }
        listing.Feed(lines);
        // ASSERT stops at the first differing round, whose number is streamed.
        ASSERT_EQ(listing.Shape(), literal.Shape()) << "round " << round;
    }
}

// Sizes and times are kept as numbers and hashes as bytes, yet every column reads back
// as the listing printed it, forms that numbers cannot give back included.
TEST(ListingTree, FileColumnsReadBackAsPrinted)
{
    // The sizes include 2^64-1, one past it, a leading zero, and a 30-digit value. The hashes
    // include an empty one, uppercase hex, odd length, and a full 64-digit one.
    const struct {
        const char* size;
        const char* hash;
    } cases[] = {
        {"0", ""},
        {"7", "00ff"},
        {"18446744073709551615", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"18446744073709551616", "E3B0C442"},
        {"007", "00ffAB"},
        {"123456789012345678901234567890", "abc"},
        {"42", "0123456789"},
    };
    ListingTree tree;
    ListingTreeBuilder builder;
    // NodeOf turns the revision's Id into the sink handle Begin takes.
    const ListingTree::Id revision = tree.StartRevision(1);
    builder.Begin(tree, ListingTree::NodeOf(revision), "");
    for (const auto& c : cases)
        builder.HandleLine("2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE " + std::string(c.size) +
                           " 1999-12-31 23:59:58 " + c.hash + " f" + c.size);
    builder.End();
    // No case makes a folder, so the files sit under the revision in listing order. Their names
    // "f"+size are distinct.
    ListingTree::Id file = tree.FirstChild(revision);
    for (const auto& c : cases) {
        ASSERT_NE(file, ListingTree::kNone);
        EXPECT_EQ(tree.Name(file), "f" + std::string(c.size));
        EXPECT_EQ(tree.FileSize(file), c.size);
        EXPECT_EQ(tree.FileTime(file), "1999-12-31 23:59:58");
        EXPECT_EQ(tree.FileHash(file), c.hash);
        file = tree.NextSibling(file);
    }
}

// Items and texts fill blocks that are never moved: more of them than one block holds
// keep their names and links.
TEST(ListingTree, ManyItemsKeepTheirNamesAcrossBlocks)
{
    ListingTree tree;
    const ListingTree::Id revision = tree.StartRevision(3);
    // A null previous puts the folder first under the revision.
    const ListingTreeSink::Node folder = tree.InsertDirectory(ListingTree::NodeOf(revision), nullptr, "big");
    const std::string padding(40, 'n');
    const SnapshotFileFields entry{"1", "2024-01-01 00:00:00", "ab", ""};
    ListingTreeSink::Node last = nullptr;
    for (int i = 0; i < 150000; ++i)
        last = tree.InsertFile(folder, last, padding + std::to_string(i), entry);
    // 150000 files, plus the folder and the revision item.
    EXPECT_EQ(tree.ItemCount(), 150002u);
    int count = 0;
    ListingTree::Id id = tree.FirstChild(ListingTree::IdOf(folder));
    // Stops at the first name or parent that differs, so count is how many files survived intact.
    for (; id != ListingTree::kNone; id = tree.NextSibling(id), ++count) {
        if (tree.Name(id) != padding + std::to_string(count) || tree.Parent(id) != ListingTree::IdOf(folder))
            break;
    }
    EXPECT_EQ(count, 150000);
    // The handle from the last insert still reads the right hash after the storage has grown.
    EXPECT_EQ(tree.FileHash(ListingTree::IdOf(last)), "ab");
}

// A view finds rows by position: folders count before files, whatever order they came in.
TEST(ListingTree, PositionsCountFoldersBeforeFiles)
{
    ListingTree tree;
    ListingTreeBuilder builder;
    const ListingTree::Id revision = tree.StartRevision(1);
    builder.Begin(tree, ListingTree::NodeOf(revision), "");
    // Folder a first appears through a/x, before folder b/.
    for (const std::string& line : {FileLine("z"), FileLine("a/x"), FileLine("y"), FolderLine("b/"), FileLine("a/w")})
        builder.HandleLine(line);
    builder.End();

    std::vector<std::pair<std::string, size_t>> top;
    for (ListingTree::Id id = tree.FirstChild(revision); id != ListingTree::kNone; id = tree.NextSibling(id))
        top.emplace_back(tree.Name(id), tree.Position(id));
    // Folders a then b take positions 0 and 1 in first-seen order. Files z then y follow in
    // listing order at 2 and 3.
    EXPECT_EQ(top, (std::vector<std::pair<std::string, size_t>>{{"a", 0}, {"b", 1}, {"z", 2}, {"y", 3}}));
    EXPECT_EQ(tree.ChildCount(revision), 4u);
    const ListingTree::Id a = tree.FirstChild(revision);
    // a holds x and w; w, the second child, has position 1 below.
    EXPECT_EQ(tree.ChildCount(a), 2u);
    EXPECT_EQ(tree.Position(tree.NextSibling(tree.FirstChild(a))), 1u);
    EXPECT_EQ(tree.ChildCount(tree.NextSibling(a)), 0u);
    EXPECT_EQ(tree.ChildCount(tree.FirstChild(a)), 0u);
    // The revision item counts as position 0.
    EXPECT_EQ(tree.Position(revision), 0u);
}

// The index the dialog shows: names are kept as printed, in the builder's order, with a
// file's columns beside them.
TEST(ListingTree, TheIndexKeepsNamesAsBytes)
{
    ListingTree tree;
    ListingTreeBuilder builder;
    const ListingTree::Id revision = tree.StartRevision(12);
    builder.Begin(tree, ListingTree::NodeOf(revision), "");
    // The first path has an escaped byte in its folder name and a tab in its file name.
    for (const std::string& line : {FileLine("caf\351/x\ty", "7", "00ff"), FolderLine("b/"), FileLine("z")})
        builder.HandleLine(line);
    builder.End();

    EXPECT_EQ(tree.Name(revision), "revision 12");
    EXPECT_EQ(tree.KindOf(revision), ListingTree::Kind::Revision);
    // The revision item, the folder from the first line, its file, folder b and file z.
    EXPECT_EQ(tree.ItemCount(), 5u);
    std::vector<std::string> top;
    for (ListingTree::Id id = tree.FirstChild(revision); id != ListingTree::kNone; id = tree.NextSibling(id))
        top.emplace_back(tree.Name(id));
    // The folder named by the first line leads, then b, then the file z.
    EXPECT_EQ(top, (std::vector<std::string>{"caf\351", "b", "z"}));
    const ListingTree::Id folder = tree.FirstChild(revision);
    EXPECT_EQ(tree.KindOf(folder), ListingTree::Kind::Folder);
    EXPECT_TRUE(tree.FileSize(folder).empty());
    const ListingTree::Id file = tree.FirstChild(folder);
    EXPECT_EQ(tree.KindOf(file), ListingTree::Kind::File);
    EXPECT_EQ(tree.Parent(file), folder);
    // The components from below the revision down to the item, byte for byte; the tab is not
    // replaced.
    EXPECT_EQ(tree.NamesOf(file), (std::vector<std::string>{"caf\351", "x\ty"}));
    EXPECT_EQ(tree.FileSize(file), "7");
    EXPECT_EQ(tree.FileTime(file), "2024-04-30 22:00:01");
    EXPECT_EQ(tree.FileHash(file), "00ff");
    EXPECT_FALSE(tree.HasChildren(tree.NextSibling(folder)));
    EXPECT_TRUE(tree.NamesOf(revision).empty());

    // Clear drops the revision, and with it every Id handed out before.
    tree.Clear();
    EXPECT_EQ(tree.RevisionItem(), ListingTree::kNone);
    EXPECT_FALSE(tree.Contains(file));
}

}  // namespace
