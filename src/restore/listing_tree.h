#pragma once

#include "restore/listing_patterns.h"
#include "restore/wildcard.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Where a listing's items go: the restore dialog implements it over its tree control,
// tests and benchmarks over plain memory. Nodes are the tree's own item handles.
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

    // One line of the listing's output, as bytes (the path is UTF-8). Returns the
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
