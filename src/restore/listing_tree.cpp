#include "restore/listing_tree.h"

#include <algorithm>
#include <string>

void ListingTreeBuilder::Begin(ListingTreeSink& sink, ListingTreeSink::Node revisionItem, std::string filePattern)
{
    End();
    m_sink = &sink;
    m_revision = Slot{revisionItem, nullptr, nullptr};
    m_filtered = !filePattern.empty();
    m_filePattern = WildcardPattern(filePattern);
    m_processed = 0;
    m_total = 0;
}

void ListingTreeBuilder::End()
{
    m_directories.clear();
    m_directories.rehash(0);
    m_previousPath.clear();
    m_chain.clear();
}

float ListingTreeBuilder::Fraction() const
{
    if (m_total == 0)
        return -1.0f;
    return static_cast<float>(static_cast<double>(m_processed) / static_cast<double>(m_total));
}

float ListingTreeBuilder::HandleLine(std::string_view line, std::string& status)
{
    if (m_total == 0) {
        std::string_view count;
        if (MatchSnapshotEntries(line, count)) {
            // Only the first announcement counts: later ones find the total set.
            m_total = ReadLeadingInt(count);
            m_processed = 0;
            return 0.0f;
        }
    }
    SnapshotFileFields entry;
    if (!MatchSnapshotFile(line, entry))
        return Fraction();

    const bool shown = !m_filtered || m_filePattern.Matches(entry.path);
    if (shown && m_sink)
        Insert(entry.path, entry);
    if (m_processed < INT32_MAX)
        ++m_processed;
    if (m_total == 0)
        return -1.0f;
    if (shown)
        status = std::to_string(m_processed) + " / " + std::to_string(m_total);
    return Fraction();
}

void ListingTreeBuilder::Insert(std::string_view path, const SnapshotFileFields& entry)
{
    // The folders that this path shares with the previous one are already known.
    size_t common = 0;
    const size_t limit = std::min(path.size(), m_previousPath.size());
    while (common < limit && path[common] == m_previousPath[common])
        ++common;
    size_t kept = 0;
    while (kept < m_chain.size() && m_chain[kept].slash < common)
        ++kept;
    m_chain.resize(kept);

    Slot* parent = kept > 0 ? m_chain.back().slot : &m_revision;
    size_t nameStart = kept > 0 ? m_chain.back().slash + 1 : 0;
    for (size_t i = nameStart; i < path.size(); ++i) {
        if (path[i] == '/') {
            // The key buffer keeps its capacity, so a lookup that finds costs no allocation.
            m_key.assign(path.data(), i);
            auto it = m_directories.find(m_key);
            const bool inserted = it == m_directories.end();
            if (inserted)
                it = m_directories.emplace(m_key, Slot{}).first;
            Slot& folder = it->second;
            if (inserted) {
                folder.node = m_sink->InsertDirectory(parent->node, parent->lastDirectory,
                                                      path.substr(nameStart, i - nameStart));
                // With no file after the last folder (or no child at all), the new folder
                // is now the last child too.
                if (parent->lastChild == parent->lastDirectory)
                    parent->lastChild = folder.node;
                parent->lastDirectory = folder.node;
            }
            parent = &folder;
            m_chain.push_back({i, parent});
            nameStart = i + 1;
        } else if (i + 1 == path.size()) {
            parent->lastChild = m_sink->InsertFile(parent->node, parent->lastChild, path.substr(nameStart), entry);
        }
    }
    m_previousPath.assign(path.data(), path.size());
}

void ListingTree::Clear()
{
    m_items.clear();
    m_items.shrink_to_fit();
    m_text.clear();
    m_text.shrink_to_fit();
}

ListingTree::Id ListingTree::StartRevision(int revision)
{
    Clear();
    return Add(kNone, kNone, Kind::Revision, "revision " + std::to_string(revision));
}

std::string_view ListingTree::Name(Id id) const
{
    const Item& item = At(id);
    return std::string_view(m_text).substr(item.text, item.nameLength);
}

std::string_view ListingTree::FileSize(Id id) const
{
    const Item& item = At(id);
    return std::string_view(m_text).substr(item.text + item.nameLength, item.sizeLength);
}

std::string_view ListingTree::FileTime(Id id) const
{
    const Item& item = At(id);
    return std::string_view(m_text).substr(item.text + item.nameLength + item.sizeLength, item.timeLength);
}

std::string_view ListingTree::FileHash(Id id) const
{
    const Item& item = At(id);
    return std::string_view(m_text).substr(item.text + item.nameLength + item.sizeLength + item.timeLength,
                                           item.hashLength);
}

std::vector<std::string> ListingTree::NamesOf(Id id) const
{
    std::vector<std::string> names;
    for (; Contains(id) && KindOf(id) != Kind::Revision; id = Parent(id))
        names.emplace_back(Name(id));
    return {names.rbegin(), names.rend()};
}

ListingTree::Id ListingTree::Add(Id parent, Id previous, Kind kind, std::string_view name)
{
    Item item;
    item.parent = parent;
    item.kind = kind;
    item.text = m_text.size();
    item.nameLength = static_cast<uint32_t>(name.size());
    m_text.append(name);
    m_items.push_back(item);
    const Id id = static_cast<Id>(m_items.size());
    if (parent == kNone)
        return id;
    if (previous == kNone) {
        At(id).nextSibling = At(parent).firstChild;
        At(parent).firstChild = id;
    } else {
        At(id).nextSibling = At(previous).nextSibling;
        At(previous).nextSibling = id;
    }
    return id;
}

uint16_t ListingTree::Append(std::string_view text)
{
    // The listing's fields are short; one beyond the field width is cut, not misread.
    const size_t length = std::min<size_t>(text.size(), UINT16_MAX);
    m_text.append(text.substr(0, length));
    return static_cast<uint16_t>(length);
}

ListingTreeSink::Node ListingTree::InsertDirectory(Node parent, Node previous, std::string_view name)
{
    return NodeOf(Add(IdOf(parent), IdOf(previous), Kind::Folder, name));
}

ListingTreeSink::Node ListingTree::InsertFile(Node parent, Node previous, std::string_view name,
                                              const SnapshotFileFields& entry)
{
    const Id id = Add(IdOf(parent), IdOf(previous), Kind::File, name);
    Item& item = At(id);
    item.sizeLength = Append(entry.size);
    item.timeLength = Append(entry.time);
    item.hashLength = Append(entry.hash);
    return NodeOf(id);
}
