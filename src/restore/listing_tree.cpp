/*
 * Builds a ListingTree from the engine's listing and turns its stored fields back into text.
 * ListingTreeBuilder reads one output line at a time: a count line sets the total, and each file
 * line is filtered and passed to Insert. Insert finds or creates the folders along the path and
 * hands each item to a ListingTreeSink, together with the parent's last folder or last child.
 * ListingTree, as that sink, appends items into fixed blocks and links them into the parent's
 * child list, packing a file's size, time and hash into numbers or bytes. Begin comes before lines
 * are fed, and End drops the folder index Insert relies on.
 */
#include "restore/listing_tree.h"

#include <algorithm>
#include <string>

void ListingTreeBuilder::Begin(ListingTreeSink& sink, ListingTreeSink::Node revisionItem, std::string filePattern)
{
    // Ends any listing still running, so no folder from an earlier revision is found by its path.
    End();
    m_sink = &sink;
    m_revision = Slot{revisionItem, nullptr, nullptr};
    // An empty pattern means no filter at all, not a pattern that only matches empty paths.
    m_filtered = !filePattern.empty();
    m_filePattern = WildcardPattern(filePattern);
    m_processed = 0;
    m_total = 0;
    m_shownProcessed = 0;
}

void ListingTreeBuilder::End()
{
    m_directories.clear();
    // rehash(0) after clear lets the table give back its bucket array, which a listing of many
    // folders would otherwise keep.
    m_directories.rehash(0);
    m_previousPath.clear();
    // The chain points into the table just emptied, and the previous path would make Insert reuse
    // it, so both go too.
    m_chain.clear();
}

float ListingTreeBuilder::Fraction() const
{
    // Before the engine says how many entries there are, the fraction is unknown and reported as
    // -1.
    if (m_total == 0)
        return -1.0f;
    return static_cast<float>(static_cast<double>(m_processed) / static_cast<double>(m_total));
}

std::string ListingTreeBuilder::StatusText() const
{
    if (m_shownProcessed == 0)
        return {};
    return std::to_string(m_shownProcessed) + " / " + std::to_string(m_total);
}

float ListingTreeBuilder::HandleLine(std::string_view line)
{
    // A count that reads 0 leaves m_total at 0, so count lines keep being looked for.
    if (m_total == 0) {
        std::string_view count;
        if (MatchSnapshotEntries(line, count)) {
            // Only the first announcement counts: later ones find the total set.
            m_total = ReadLeadingInt(count);
            // Entries seen before the count are not counted against it.
            m_processed = 0;
            m_shownProcessed = 0;
            return 0.0f;
        }
    }
    SnapshotFileFields entry;
    if (!MatchSnapshotFile(line, entry))
        return Fraction();

    const bool shown = !m_filtered || m_filePattern.Matches(entry.path);
    // Without a sink, as before Begin, entries are still counted but nothing is inserted.
    if (shown && m_sink)
        Insert(entry.path, entry);
    // The count stops at INT32_MAX instead of overflowing.
    if (m_processed < INT32_MAX)
        ++m_processed;
    if (m_total == 0)
        return -1.0f;
    // Only an entry that passed the filter moves the status text on, so a filtered listing shows
    // how far it had got at its last match.
    if (shown)
        m_shownProcessed = m_processed;
    return Fraction();
}

void ListingTreeBuilder::Insert(std::string_view path, const SnapshotFileFields& entry)
{
    // The folders that this path shares with the previous one are already known.
    size_t common = 0;
    // Example: after "a/b/c.txt", the path "a/b/d.txt" shares 4 bytes, so both links (slashes at 1
    // and 3) are kept and d.txt goes straight under a/b; "a/bc/x" shares 3 bytes, so only the link
    // for a is kept.
    const size_t limit = std::min(path.size(), m_previousPath.size());
    while (common < limit && path[common] == m_previousPath[common])
        ++common;
    size_t kept = 0;
    // A link is kept only when its slash lies inside the shared part; a slash at the first
    // differing byte means that folder's name goes on differently.
    while (kept < m_chain.size() && m_chain[kept].slash < common)
        ++kept;
    m_chain.resize(kept);

    // With no link kept, the walk starts at the first byte under the revision item.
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
                // A new folder goes right after the parent's last folder, or first among its
                // children when it has none.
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

namespace {

// Whether the hex digits' letters are all lower case, or all upper case.
void LetterCase(std::string_view hex, bool& lower, bool& upper)
{
    // A text with no letters counts as both; characters other than the letters a to f change
    // neither.
    lower = upper = true;
    for (const char c : hex) {
        lower = lower && !(c >= 'A' && c <= 'F');
        upper = upper && !(c >= 'a' && c <= 'f');
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // OR-ing the ASCII case bit turns 'A'..'F' into 'a'..'f', so both cases give 10 to 15.
    return (c | 0x20) - 'a' + 10;
}

// The size as a number when printing that number gives the same text again.
bool SizeAsNumber(std::string_view text, uint64_t& value)
{
    // Twenty digits is the most a 64-bit value prints. A leading zero, as in "007", would print
    // back as "7", so such a size is kept as text, while "0" alone is accepted.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (const char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Rejects the digit that would carry the value past UINT64_MAX.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// "YYYY-MM-DD HH:MM:SS" (digits where the matcher wants them) as YYYYMMDDhhmmss.
uint64_t TimeAsNumber(std::string_view text)
{
    uint64_t value = 0;
    for (const char c : text) {
        // Separators are skipped, so the fourteen digits of a well-formed time give one number
        // with the digits in the same order.
        if (c >= '0' && c <= '9')
            value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

void ListingTree::Clear()
{
    m_items.clear();
    // shrink_to_fit gives back the block lists themselves; clearing the unique_ptrs already freed
    // the blocks.
    m_items.shrink_to_fit();
    m_count = 0;
    m_texts.clear();
    m_texts.shrink_to_fit();
    // No block is left, so the next TextRoom call opens a new one.
    m_textFree = nullptr;
    m_textLeft = 0;
}

ListingTree::Id ListingTree::StartRevision(int revision)
{
    Clear();
    // After Clear the revision item is the first one added, so it gets number 1, which
    // RevisionItem relies on.
    return Add(kNone, kNone, Kind::Revision, "revision " + std::to_string(revision));
}

std::string ListingTree::FileSize(Id id) const
{
    const Item& item = At(id);
    if (item.kind != Kind::File)
        return {};
    if (item.form & kSizeAsText)
        return std::string(item.text + item.nameLength, item.size);
    return std::to_string(item.size);
}

std::string ListingTree::FileTime(Id id) const
{
    const Item& item = At(id);
    if (item.kind != Kind::File)
        return {};
    std::string text = "0000-00-00 00:00:00";
    uint64_t value = item.time;
    // Each '0' of the template takes the next digit of the number from the right, skipping dashes,
    // spaces and colons; example: a time of 5 gives "0000-00-00 00:00:05". Digits beyond fourteen
    // are dropped.
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] != '0')
            continue;
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return text;
}

std::string ListingTree::FileHash(Id id) const
{
    const Item& item = At(id);
    if (item.kind != Kind::File)
        return {};
    // The hash bytes follow the name and, when the size was kept as text, that text too.
    const char* hash = item.text + item.nameLength + ((item.form & kSizeAsText) ? item.size : 0);
    if (item.form & kHashAsText)
        return std::string(hash, item.hashLength);
    // Each stored byte becomes two digits in the case the listing used; example: byte 0xAB gives
    // "ab", or "AB" with kHashUpper.
    const char* digits = (item.form & kHashUpper) ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(item.hashLength * 2);
    for (size_t i = 0; i < item.hashLength; ++i) {
        const auto byte = static_cast<unsigned char>(hash[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

size_t ListingTree::ChildCount(Id id) const
{
    const Item& item = At(id);
    // For a folder or the revision item, the two counts live in the size and time fields; a file
    // has no children.
    return item.kind == Kind::File ? 0 : FolderCount(item) + FileCount(item);
}

size_t ListingTree::Position(Id id) const
{
    const Item& item = At(id);
    // Files come after all of the parent's folders, so a file's rank is offset by the folder
    // count; example: with 3 folders, the file of rank 2 stands at position 5. The revision item
    // keeps rank 0.
    if (item.kind == Kind::File && item.parent != kNone)
        return FolderCount(At(item.parent)) + item.rank;
    return item.rank;
}

std::vector<std::string> ListingTree::NamesOf(Id id) const
{
    std::vector<std::string> names;
    // Stops at the revision item, so its own name is left out; an unknown id gives an empty list.
    for (; Contains(id) && KindOf(id) != Kind::Revision; id = Parent(id))
        names.emplace_back(Name(id));
    return {names.rbegin(), names.rend()};
}

char* ListingTree::TextRoom(size_t size)
{
    // Whatever is left of a block too small is abandoned; a new block is kTextBlockBytes, larger
    // only for a single text bigger than that.
    if (size > m_textLeft) {
        // Left uninitialised: only what is written is ever touched.
        const size_t blockSize = std::max(size, kTextBlockBytes);
        m_texts.emplace_back(new char[blockSize]);
        m_textFree = m_texts.back().get();
        m_textLeft = blockSize;
    }
    char* room = m_textFree;
    m_textFree += size;
    m_textLeft -= size;
    return room;
}

ListingTree::Id ListingTree::Add(Id parent, Id previous, Kind kind, std::string_view name, size_t extraText)
{
    // Slot 0 means the last block is full or none exists yet; example: with 65536 items added, the
    // next one opens block 1 and becomes number 65537.
    const size_t slot = m_count & ((size_t{1} << kItemBlockBits) - 1);
    if (slot == 0)
        m_items.emplace_back(new Item[size_t{1} << kItemBlockBits]);
    ++m_count;
    // Numbers start at 1 so that 0 stays kNone; At subtracts one.
    const Id id = static_cast<Id>(m_count);
    Item& item = At(id);
    item = Item{};
    item.parent = parent;
    item.kind = kind;
    item.nameLength = static_cast<uint32_t>(name.size());
    // `extraText` bytes are reserved right after the name so InsertFile can write the size text
    // and the hash there.
    char* text = TextRoom(name.size() + extraText);
    std::copy(name.begin(), name.end(), text);
    item.text = text;
    // The revision item is linked nowhere and keeps rank 0.
    if (parent == kNone)
        return id;
    // Folders go after the parent's last folder and files after its last child, so a
    // rank follows from the item before it.
    const bool afterSameKind = previous != kNone && At(previous).kind == kind;
    item.rank = afterSameKind ? At(previous).rank + 1 : 0;
    // The parent's count of this kind grows, which ChildCount and the positions of its files read.
    ++(kind == Kind::File ? FileCount(At(parent)) : FolderCount(At(parent)));
    // With no previous item the new one goes first: a folder then lands before any files, and a
    // file only gets here when the parent has no child at all.
    if (previous == kNone) {
        item.nextSibling = At(parent).firstChild;
        At(parent).firstChild = id;
    } else {
        item.nextSibling = At(previous).nextSibling;
        At(previous).nextSibling = id;
    }
    return id;
}

ListingTreeSink::Node ListingTree::InsertDirectory(Node parent, Node previous, std::string_view name)
{
    // Nodes are item numbers carried in pointers, and a null node is kNone.
    return NodeOf(Add(IdOf(parent), IdOf(previous), Kind::Folder, name));
}

ListingTreeSink::Node ListingTree::InsertFile(Node parent, Node previous, std::string_view name,
                                              const SnapshotFileFields& entry)
{
    uint64_t size = 0;
    const bool sizeAsNumber = SizeAsNumber(entry.size, size);
    // A size that prints back the same is kept as a number and takes no text.
    std::string_view sizeText = sizeAsNumber ? std::string_view() : entry.size;
    // The listing's fields are short; one beyond what a field can hold is cut, not misread.
    sizeText = sizeText.substr(0, UINT16_MAX);
    std::string_view hash = entry.hash;
    bool lower, upper;
    LetterCase(hash, lower, upper);
    // The hash is kept as bytes only when its length is even, half of it fits the 16-bit length
    // and its letters share one case, so the case flag can restore it; "aB" stays text.
    const bool hashAsBytes = hash.size() % 2 == 0 && hash.size() / 2 <= UINT16_MAX && (lower || upper);
    if (!hashAsBytes)
        hash = hash.substr(0, UINT16_MAX);
    // The bytes the hash takes in the item's text: half its length as bytes, its full (cut) length
    // as text.
    const size_t hashBytes = hashAsBytes ? hash.size() / 2 : hash.size();

    const Id id = Add(IdOf(parent), IdOf(previous), Kind::File, name, sizeText.size() + hashBytes);
    Item& item = At(id);
    // The room after the name came from TextRoom and is writable; only the item's pointer is
    // const.
    char* text = const_cast<char*>(item.text) + item.nameLength;
    if (sizeAsNumber) {
        item.size = size;
    } else {
        item.form |= kSizeAsText;
        item.size = sizeText.size();
        // The size text goes first, and `text` moves past it to where the hash begins.
        text = std::copy(sizeText.begin(), sizeText.end(), text);
    }
    item.time = TimeAsNumber(entry.time);
    item.hashLength = static_cast<uint16_t>(hashBytes);
    if (!hashAsBytes) {
        item.form |= kHashAsText;
        std::copy(hash.begin(), hash.end(), text);
    } else {
        if (!lower)
            item.form |= kHashUpper;
        for (size_t i = 0; i < hashBytes; ++i)
            text[i] = static_cast<char>(HexValue(hash[2 * i]) << 4 | HexValue(hash[2 * i + 1]));
    }
    return NodeOf(id);
}
