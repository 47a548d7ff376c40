#pragma once

#include "restore/listing_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace restoretest {

// "name/{children}" for folders, "name" for files, children in order: the shape of any
// tree whose nodes have a name, a file flag and their children as pointers.
template <typename TreeNode>
std::string ShapeOf(const TreeNode& node)
{
    std::string text;
    for (const auto& child : node.children) {
        if (!text.empty())
            text += ' ';
        text += child->name;
        if (!child->file)
            text += "/{" + ShapeOf(*child) + "}";
    }
    return text;
}

// A tree in plain memory behind the listing's sink interface. It checks the promise
// that files are appended after the real last child and folders after a real child.
class MemoryTree : public ListingTreeSink {
public:
    struct Item {
        std::string name;
        bool file = false;
        std::string size, time, hash;
        Item* parent = nullptr;
        std::vector<Item*> children;
    };

    MemoryTree() { Reset(); }

    void Reset()
    {
        m_items.clear();
        m_items.push_back(Item{"revision", false, {}, {}, {}, nullptr, {}});
    }

    Node Root() { return &m_items.front(); }
    const Item& RootItem() const { return m_items.front(); }
    size_t Inserts() const { return m_items.size() - 1; }

    Node InsertDirectory(Node parent, Node previous, std::string_view name) override
    {
        Item item;
        item.name = std::string(name);
        return Insert(parent, previous, std::move(item), false);
    }

    Node InsertFile(Node parent, Node previous, std::string_view name, const SnapshotFileFields& entry) override
    {
        Item item;
        item.name = std::string(name);
        item.file = true;
        item.size = std::string(entry.size);
        item.time = std::string(entry.time);
        item.hash = std::string(entry.hash);
        return Insert(parent, previous, std::move(item), true);
    }

private:
    Node Insert(Node parentNode, Node previousNode, Item item, bool mustBeLast)
    {
        auto* parent = static_cast<Item*>(parentNode);
        auto* previous = static_cast<Item*>(previousNode);
        item.parent = parent;
        m_items.push_back(std::move(item));
        Item* added = &m_items.back();
        auto& siblings = parent->children;
        if (!previous) {
            EXPECT_TRUE(!mustBeLast || siblings.empty()) << "a file inserted first before other children";
            siblings.insert(siblings.begin(), added);
            return added;
        }
        auto at = std::find(siblings.begin(), siblings.end(), previous);
        EXPECT_NE(at, siblings.end()) << "previous item is not a child of the parent";
        if (mustBeLast) {
            EXPECT_EQ(at + 1, siblings.end()) << "a file's previous item is not the last child";
        }
        siblings.insert(at == siblings.end() ? at : at + 1, added);
        return added;
    }

    std::deque<Item> m_items;
};

}  // namespace restoretest
