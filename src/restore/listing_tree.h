#pragma once

#include "restore/listing_patterns.h"
#include "restore/wildcard.h"

#include <cstdint>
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
    // A folder item under `parent`, directly after `previous`, or as the first child when
    // `previous` is null.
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
    // When an entry that passed the filter changes the count, `status` gets "seen / total".
    float HandleLine(std::string_view line, std::string& status);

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
};

// The listed items of one revision, without widgets: the index behind the restore
// dialog's tree. Every item keeps its name as the bytes the engine printed (they need
// not be UTF-8), so restore patterns and views name the entry the user picked and not
// some reading of its name; a window decodes a name only where it shows it. Items are
// numbered from 1 in the order they were added; children are linked lists in tree
// order, so an insert moves nothing, and all texts share one buffer.
class ListingTree : public ListingTreeSink {
public:
    using Id = uint32_t;
    static constexpr Id kNone = 0;
    enum class Kind : uint8_t { Revision, Folder, File };

    // Removes every item.
    void Clear();
    // Removes every item and adds the one that heads a listing, named "revision N".
    Id StartRevision(int revision);

    Id RevisionItem() const { return m_items.empty() ? kNone : 1; }
    size_t ItemCount() const { return m_items.size(); }
    bool Contains(Id id) const { return id != kNone && id <= m_items.size(); }

    Kind KindOf(Id id) const { return At(id).kind; }
    std::string_view Name(Id id) const;
    Id Parent(Id id) const { return At(id).parent; }
    Id FirstChild(Id id) const { return At(id).firstChild; }
    Id NextSibling(Id id) const { return At(id).nextSibling; }
    bool HasChildren(Id id) const { return At(id).firstChild != kNone; }
    // A file's size, modification time and hash as the listing printed them; empty for
    // other items.
    std::string_view FileSize(Id id) const;
    std::string_view FileTime(Id id) const;
    std::string_view FileHash(Id id) const;
    // The names from below the revision item down to `id`: its path, one name a part.
    std::vector<std::string> NamesOf(Id id) const;

    static Node NodeOf(Id id) { return reinterpret_cast<Node>(static_cast<uintptr_t>(id)); }
    static Id IdOf(Node node) { return static_cast<Id>(reinterpret_cast<uintptr_t>(node)); }

    // ListingTreeSink
    Node InsertDirectory(Node parent, Node previous, std::string_view name) override;
    Node InsertFile(Node parent, Node previous, std::string_view name, const SnapshotFileFields& entry) override;

private:
    struct Item {
        Id parent = kNone;
        Id firstChild = kNone;
        Id nextSibling = kNone;
        uint32_t nameLength = 0;
        uint64_t text = 0;  // offset of the name in m_text, a file's size, time and hash after it
        uint16_t sizeLength = 0;
        uint16_t timeLength = 0;
        uint16_t hashLength = 0;
        Kind kind = Kind::File;
    };

    const Item& At(Id id) const { return m_items[id - 1]; }
    Item& At(Id id) { return m_items[id - 1]; }
    Id Add(Id parent, Id previous, Kind kind, std::string_view name);
    uint16_t Append(std::string_view text);

    std::vector<Item> m_items;
    std::string m_text;
};
