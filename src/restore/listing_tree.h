#pragma once

#include "restore/listing_patterns.h"
#include "restore/wildcard.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Where a listing's items go: ListingTree below, which the restore dialog shows, or
// plain memory in tests and benchmarks. Nodes are the tree's own item handles. Names
// are the bytes the engine printed.
class ListingTreeSink {
public:
    using Node = void*;

    virtual ~ListingTreeSink() = default;
    // A folder item under `parent`, directly after `previous`, which is the last folder
    // under it (null when it has none): a parent's folders come before its files.
    virtual Node InsertDirectory(Node parent, Node previous, std::string_view name) = 0;
    // A file item under `parent`, directly after `previous`, which is the parent's last
    // child (null when it has none): files are always appended.
    virtual Node InsertFile(Node parent, Node previous, std::string_view name, const SnapshotFileFields& entry) = 0;
};

// Turns the engine's listing of one revision into tree items, in one pass and without
// any search among siblings: folders are found through an index from their path, a new
// folder goes right after the last folder inserted under the same parent and files go
// after the parent's last child. Under every item, folders come first in the order the
// listing first named them, then files in listing order; nothing is sorted.
class ListingTreeBuilder {
public:
    // Starts a listing whose items go under `revisionItem`. `filePattern` (already
    // trimmed; empty for all) is a wildcard that an entry's whole path has to match for
    // the entry to be shown; the folders above a shown entry are created all the same.
    void Begin(ListingTreeSink& sink, ListingTreeSink::Node revisionItem, std::string filePattern);
    // Forgets the indexes; they only live while a listing runs.
    void End();

    // One line of the listing's output, as the engine printed it. Returns the
    // fraction of entries seen, or -1 while the engine has not said how many there are.
    float HandleLine(std::string_view line);
    // "seen / total" as it stood at the last entry that passed the filter once the engine
    // had said how many there are; empty before. Built only when asked: a listing can be
    // millions of lines and the count is shown a few times a second.
    std::string StatusText() const;

    int32_t Processed() const { return m_processed; }
    int32_t Total() const { return m_total; }
    size_t DirectoryCount() const { return m_directories.size(); }

private:
    struct Slot {
        ListingTreeSink::Node node = nullptr;
        ListingTreeSink::Node lastDirectory = nullptr;  // the last folder inserted directly under it
        ListingTreeSink::Node lastChild = nullptr;      // its last child of any kind
    };
    struct ChainLink {
        size_t slash;  // position of the "/" in the previous entry's path
        Slot* slot;    // the folder that path names up to there
    };

    float Fraction() const;
    void Insert(std::string_view path, const SnapshotFileFields& entry);

    ListingTreeSink* m_sink = nullptr;
    Slot m_revision;
    bool m_filtered = false;
    WildcardPattern m_filePattern;
    // Folder path (relative, no trailing "/") -> its item. Element addresses stay put
    // when the table grows, so slots can be held by pointer.
    std::unordered_map<std::string, Slot> m_directories;
    // Listings come mostly folder by folder: the folders of the previous entry's path are
    // reused for the leading folders the next path shares with it, so most entries need no lookup.
    std::string m_previousPath;
    std::vector<ChainLink> m_chain;
    std::string m_key;
    int32_t m_processed = 0;
    int32_t m_total = 0;
    int32_t m_shownProcessed = 0;  // m_processed at the last counted entry that passed the filter
};

// The listed items of one revision, without widgets: the index behind the restore
// dialog's tree. Every item keeps its name as the bytes the engine printed (they need
// not be UTF-8), so restore patterns and views name the entry the user picked and not
// some reading of its name; a window decodes a name only where it shows it. A file's
// size and time are kept as numbers and its hash as the bytes its hex digits spell, and
// turned back into the listing's texts only when asked for (a form that would not come
// back the same, such as a size with leading zeros, is kept as printed). Items are
// numbered from 1 in the order they were added and found by their number; children are
// linked lists in tree order, so an insert moves nothing. Items and texts are kept in
// blocks that never move, so a listing of a million entries is never copied as it grows.
class ListingTree : public ListingTreeSink {
public:
    using Id = uint32_t;
    static constexpr Id kNone = 0;
    enum class Kind : uint8_t { Revision, Folder, File };

    ListingTree() = default;
    ListingTree(const ListingTree&) = delete;
    ListingTree& operator=(const ListingTree&) = delete;

    // Removes every item.
    void Clear();
    // Removes every item and adds the one that heads a listing, named "revision N".
    Id StartRevision(int revision);

    Id RevisionItem() const { return m_count == 0 ? kNone : 1; }
    size_t ItemCount() const { return m_count; }
    bool Contains(Id id) const { return id != kNone && id <= m_count; }

    Kind KindOf(Id id) const { return At(id).kind; }
    std::string_view Name(Id id) const { return {At(id).text, At(id).nameLength}; }
    Id Parent(Id id) const { return At(id).parent; }
    Id FirstChild(Id id) const { return At(id).firstChild; }
    Id NextSibling(Id id) const { return At(id).nextSibling; }
    bool HasChildren(Id id) const { return At(id).firstChild != kNone; }
    // How many items lie directly under `id`, and where `id` stands among its parent's
    // children (the first is 0): a view's paths are positions, and kept ones cost no walk.
    size_t ChildCount(Id id) const;
    size_t Position(Id id) const;
    // A file's size, modification time and hash as the listing printed them; empty for
    // other items.
    std::string FileSize(Id id) const;
    std::string FileTime(Id id) const;
    std::string FileHash(Id id) const;
    // The names from below the revision item down to `id`: its path, one name a part.
    std::vector<std::string> NamesOf(Id id) const;

    static Node NodeOf(Id id) { return reinterpret_cast<Node>(static_cast<uintptr_t>(id)); }
    static Id IdOf(Node node) { return static_cast<Id>(reinterpret_cast<uintptr_t>(node)); }

    // ListingTreeSink
    Node InsertDirectory(Node parent, Node previous, std::string_view name) override;
    Node InsertFile(Node parent, Node previous, std::string_view name, const SnapshotFileFields& entry) override;

private:
    // How a file's size and hash are kept.
    enum Form : uint8_t {
        kSizeAsText = 1,  // `size` is the length of the size text, which follows the name
        kHashAsText = 2,  // the hash bytes are its text, not what its digits spell
        kHashUpper = 4,   // its digits are upper case
    };
    struct Item {
        const char* text = nullptr;  // the name, then a file's size text (kSizeAsText) and hash
        // A file's size in bytes (see kSizeAsText) and its time as the number
        // YYYYMMDDhhmmss; for a folder or the revision item, how many folders and how many
        // files lie directly under it.
        uint64_t size = 0;
        uint64_t time = 0;
        Id parent = kNone;
        Id firstChild = kNone;
        Id nextSibling = kNone;
        // Its place among the parent's folders (a folder) or files (a file): neither moves
        // when the other kind is added.
        uint32_t rank = 0;
        uint32_t nameLength = 0;
        uint16_t hashLength = 0;  // bytes kept for the hash
        Kind kind = Kind::File;
        uint8_t form = 0;
    };
    // A million-entry listing keeps a million items: they stay this small.
    static_assert(sizeof(Item) <= 48);
    static uint64_t& FolderCount(Item& item) { return item.size; }
    static uint64_t& FileCount(Item& item) { return item.time; }
    static uint64_t FolderCount(const Item& item) { return item.size; }
    static uint64_t FileCount(const Item& item) { return item.time; }
    static constexpr unsigned kItemBlockBits = 16;
    static constexpr size_t kTextBlockBytes = size_t{1} << 20;

    const Item& At(Id id) const { return m_items[(id - 1) >> kItemBlockBits][(id - 1) & ((1u << kItemBlockBits) - 1)]; }
    Item& At(Id id) { return m_items[(id - 1) >> kItemBlockBits][(id - 1) & ((1u << kItemBlockBits) - 1)]; }
    Id Add(Id parent, Id previous, Kind kind, std::string_view name, size_t extraText = 0);
    // Room for `size` bytes of text that stay where they are.
    char* TextRoom(size_t size);

    std::vector<std::unique_ptr<Item[]>> m_items;
    size_t m_count = 0;
    std::vector<std::unique_ptr<char[]>> m_texts;
    char* m_textFree = nullptr;
    size_t m_textLeft = 0;
};
