#pragma once

#include "restore/listing_tree.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

// The restore dialog's tree as GTK's tree view reads it: a GtkTreeModel straight over a
// ListingTree. An iter holds an item's number; the next sibling, the first child and the
// parent are the tree's own links, and a path is made of the positions the tree keeps,
// so the view takes in a folder of any size in one pass over it. Every column is a text
// (ListingCellText); the view picks the pictures itself. The model only reads: it is
// kept away from the view while the tree changes.
namespace listingstore {

enum Column : int { kPath, kSize, kTime, kHash, kColumnCount };

// A new model over `tree` (the caller owns the reference).
GtkTreeModel* Create(std::shared_ptr<const ListingTree> tree);
// The item an iter of such a model stands for, and the iter for an item.
ListingTree::Id IdOf(const GtkTreeIter* iter);
GtkTreeIter IterOf(ListingTree::Id id);

}  // namespace listingstore

// The text of a cell as shown, in UTF-8: a name is decoded here, where it is shown, with
// the engine's one rule (EngineBytesToText); the tree keeps the bytes.
std::string ListingCellText(const ListingTree& tree, ListingTree::Id id, int column);
