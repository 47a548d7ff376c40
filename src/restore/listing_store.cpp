/*
 * Presents a ListingTree to GTK's tree view as a GtkTreeModel, registered as its own GObject type
 * whose model interface is filled in by plain functions. An iter carries an item's number in
 * user_data plus a stamp. Every entry point turns the iter back into an item through ItemOf and
 * answers from the tree's own links, counts and positions. The only state besides the tree is one
 * remembered spot in a folder's child list, which NthChild reuses so that rows read in order cost
 * one step each. Create sets the tree pointer that every model function dereferences, so a store
 * is made through it.
 */
#include "restore/listing_store.h"

#include "engine/engine_text.h"

namespace {

using Id = ListingTree::Id;

// Marks the iters of these models; an item number is checked against the tree anyway.
constexpr gint kStamp = 0x4c53;

struct ListingStore {
    // First member, so a pointer to the store is also a pointer to its GObject, and the casts in
    // StoreOf and Finalize hold.
    GObject parent;
    // A heap-held shared_ptr rather than a member object: GObject allocates and zeroes the
    // instance without running C++ constructors. Create builds the pointer with new and Finalize
    // deletes it, which drops the model's share of the tree.
    std::shared_ptr<const ListingTree>* tree;
    // The last child found by position: a view reads a folder's rows in order from
    // wherever it starts to draw, so the walk along the siblings goes on from here.
    Id walkParent;
    Id walkChild;
    size_t walkIndex;
};

struct ListingStoreClass {
    GObjectClass parent;
};

// Set once in InitClass so Finalize can chain up to GObject's own finalize.
GObjectClass* g_parentClass = nullptr;

ListingStore* StoreOf(GtkTreeModel* model)
{
    return reinterpret_cast<ListingStore*>(model);
}

const ListingTree& TreeOf(GtkTreeModel* model)
{
    return **StoreOf(model)->tree;
}

// Sets `iter` to `id` and says whether it is an item; an iter left without one is
// marked invalid, as GTK asks.
gboolean Point(GtkTreeIter* iter, const ListingTree& tree, Id id)
{
    // kNone and any number above the item count both fail here, so callers can pass a missing
    // sibling, child or parent straight in.
    if (!tree.Contains(id)) {
        iter->stamp = 0;
        return FALSE;
    }
    *iter = listingstore::IterOf(id);
    return TRUE;
}

Id ItemOf(GtkTreeModel* model, GtkTreeIter* iter)
{
    // A null iter or one stamped by another model names no item; a number beyond the tree's
    // current item count also counts as none.
    if (!iter || iter->stamp != kStamp)
        return ListingTree::kNone;
    const Id id = listingstore::IdOf(iter);
    return TreeOf(model).Contains(id) ? id : ListingTree::kNone;
}

// The child at `index` under `parent`, or kNone.
Id NthChild(ListingStore* store, Id parent, size_t index)
{
    const ListingTree& tree = **store->tree;
    // The top level holds only the revision item, at index 0.
    if (parent == ListingTree::kNone)
        return index == 0 ? tree.RevisionItem() : ListingTree::kNone;
    // An index out of range is answered from the kept counts, before any walk.
    if (index >= tree.ChildCount(parent))
        return ListingTree::kNone;
    Id child = tree.FirstChild(parent);
    size_t at = 0;
    // The remembered child proves itself: its parent and position are the tree's own.
    const Id walked = store->walkChild;
    // Example: after rows 0 to 41 of a folder were read, asking for 42 starts from child 41 and
    // takes one step; asking for 10 fails the last test and walks from the first child.
    if (store->walkParent == parent && tree.Contains(walked) && tree.Parent(walked) == parent &&
        tree.Position(walked) == store->walkIndex && store->walkIndex <= index) {
        child = walked;
        at = store->walkIndex;
    }
    for (; at < index && child != ListingTree::kNone; ++at)
        child = tree.NextSibling(child);
    // The spot is saved for the next call whatever parent it was for, so one spot serves one
    // folder at a time.
    store->walkParent = parent;
    store->walkChild = child;
    store->walkIndex = at;
    return child;
}

GtkTreeModelFlags GetFlags(GtkTreeModel*)
{
    // No flags: the model is a tree, not a list, and iters are not declared persistent.
    return GtkTreeModelFlags(0);
}

gint GetNColumns(GtkTreeModel*)
{
    return listingstore::kColumnCount;
}

GType GetColumnType(GtkTreeModel*, gint)
{
    // Every column, whatever its index, is a string; ListingCellText gives the empty string for an
    // unknown one.
    return G_TYPE_STRING;
}

gboolean GetIter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path)
{
    gint depth = 0;
    // Each level's index is resolved through NthChild under the item found so far, starting from
    // the top level (kNone); example: [0, 3] is the revision item's fourth child.
    const gint* indices = gtk_tree_path_get_indices_with_depth(path, &depth);
    Id id = ListingTree::kNone;
    for (gint level = 0; level < depth; ++level) {
        // A negative index names no row.
        if (indices[level] < 0)
            return Point(iter, TreeOf(model), ListingTree::kNone);
        id = NthChild(StoreOf(model), id, static_cast<size_t>(indices[level]));
        if (id == ListingTree::kNone)
            break;
    }
    // An empty path names no row; a walk that ran off the end leaves kNone, which Point rejects.
    return Point(iter, TreeOf(model), depth > 0 ? id : ListingTree::kNone);
}

GtkTreePath* GetPath(GtkTreeModel* model, GtkTreeIter* iter)
{
    const ListingTree& tree = TreeOf(model);
    GtkTreePath* path = gtk_tree_path_new();
    // Climbs from the item to the top, putting each position in front, so the revision item's 0
    // ends up first; an iter naming no item gives a path with no indices.
    for (Id id = ItemOf(model, iter); id != ListingTree::kNone; id = tree.Parent(id))
        gtk_tree_path_prepend_index(path, static_cast<gint>(tree.Position(id)));
    return path;
}

void GetValue(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value)
{
    // The value is initialised as a string in every case, so an unknown item leaves it holding a
    // null string rather than no type at all.
    g_value_init(value, G_TYPE_STRING);
    const Id id = ItemOf(model, iter);
    if (id != ListingTree::kNone)
        g_value_set_string(value, ListingCellText(TreeOf(model), id, column).c_str());
}

gboolean IterNext(GtkTreeModel* model, GtkTreeIter* iter)
{
    const Id id = ItemOf(model, iter);
    // The revision item has no siblings, so the top level ends after one row.
    return Point(iter, TreeOf(model), id == ListingTree::kNone ? id : TreeOf(model).NextSibling(id));
}

gboolean IterPrevious(GtkTreeModel* model, GtkTreeIter* iter)
{
    const ListingTree& tree = TreeOf(model);
    const Id id = ItemOf(model, iter);
    // Siblings are linked only forward, so the previous one is found by position through NthChild;
    // the first child (position 0) and an unknown iter have none.
    const size_t position = id == ListingTree::kNone ? 0 : tree.Position(id);
    const Id previous = position == 0 ? ListingTree::kNone : NthChild(StoreOf(model), tree.Parent(id), position - 1);
    return Point(iter, tree, previous);
}

gboolean IterChildren(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent)
{
    const ListingTree& tree = TreeOf(model);
    // A null parent asks for the top level, whose only row is the revision item, or nothing when
    // the tree is empty.
    if (!parent)
        return Point(iter, tree, tree.RevisionItem());
    const Id id = ItemOf(model, parent);
    // A file's first child is kNone, so asking a file for children fails.
    return Point(iter, tree, id == ListingTree::kNone ? id : tree.FirstChild(id));
}

gboolean IterHasChild(GtkTreeModel* model, GtkTreeIter* iter)
{
    const Id id = ItemOf(model, iter);
    return id != ListingTree::kNone && TreeOf(model).HasChildren(id);
}

gint IterNChildren(GtkTreeModel* model, GtkTreeIter* iter)
{
    const ListingTree& tree = TreeOf(model);
    if (!iter)
        return tree.RevisionItem() == ListingTree::kNone ? 0 : 1;
    const Id id = ItemOf(model, iter);
    return id == ListingTree::kNone ? 0 : static_cast<gint>(tree.ChildCount(id));
}

gboolean IterNthChild(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n)
{
    const Id parentId = parent ? ItemOf(model, parent) : ListingTree::kNone;
    // A negative n, or a parent iter that names no item, yields 0, which is kNone and leaves the
    // iter invalid.
    const bool valid = n >= 0 && (!parent || parentId != ListingTree::kNone);
    return Point(iter, TreeOf(model), valid ? NthChild(StoreOf(model), parentId, static_cast<size_t>(n)) : 0);
}

gboolean IterParent(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* child)
{
    const Id id = ItemOf(model, child);
    // The revision item's parent is kNone, so asking a top-level row for its parent fails.
    return Point(iter, TreeOf(model), id == ListingTree::kNone ? id : TreeOf(model).Parent(id));
}

void InitModelInterface(gpointer interfacePointer, gpointer)
{
    auto* iface = static_cast<GtkTreeModelIface*>(interfacePointer);
    iface->get_flags = GetFlags;
    iface->get_n_columns = GetNColumns;
    iface->get_column_type = GetColumnType;
    iface->get_iter = GetIter;
    iface->get_path = GetPath;
    iface->get_value = GetValue;
    iface->iter_next = IterNext;
    iface->iter_previous = IterPrevious;
    iface->iter_children = IterChildren;
    iface->iter_has_child = IterHasChild;
    iface->iter_n_children = IterNChildren;
    iface->iter_nth_child = IterNthChild;
    iface->iter_parent = IterParent;
}

void Finalize(GObject* object)
{
    // Deleting the heap-held shared_ptr releases this model's share of the tree before GObject
    // frees the instance.
    delete reinterpret_cast<ListingStore*>(object)->tree;
    g_parentClass->finalize(object);
}

void InitClass(gpointer classPointer, gpointer)
{
    g_parentClass = static_cast<GObjectClass*>(g_type_class_peek_parent(classPointer));
    static_cast<GObjectClass*>(classPointer)->finalize = Finalize;
}

GType StoreType()
{
    // Registered once, on first use; the function-local static gives a single registration even if
    // two threads arrive together.
    static const GType type = [] {
        // The instance size is ListingStore's own, so the tree pointer and walk fields live in the
        // GObject's memory; with no instance init function they start zeroed.
        const GType registered = g_type_register_static_simple(G_TYPE_OBJECT, "MeridoxListingStore",
                                                               sizeof(ListingStoreClass), InitClass,
                                                               sizeof(ListingStore), nullptr, GTypeFlags(0));
        const GInterfaceInfo modelInfo{InitModelInterface, nullptr, nullptr};
        // Adding the interface is what lets the instance serve as a GtkTreeModel;
        // InitModelInterface fills its slots.
        g_type_add_interface_static(registered, GTK_TYPE_TREE_MODEL, &modelInfo);
        return registered;
    }();
    return type;
}

}  // namespace

namespace listingstore {

GtkTreeModel* Create(std::shared_ptr<const ListingTree> tree)
{
    auto* store = static_cast<ListingStore*>(g_object_new(StoreType(), nullptr));
    // Set before the model is handed out, since every model function dereferences it.
    store->tree = new std::shared_ptr<const ListingTree>(std::move(tree));
    // No spot is remembered yet; kNone fails NthChild's first test.
    store->walkParent = store->walkChild = ListingTree::kNone;
    store->walkIndex = 0;
    return GTK_TREE_MODEL(store);
}

ListingTree::Id IdOf(const GtkTreeIter* iter)
{
    // The number travels in user_data as an integer, not as a pointer to anything, so the iter
    // holds no reference into the tree.
    return static_cast<ListingTree::Id>(GPOINTER_TO_UINT(iter->user_data));
}

GtkTreeIter IterOf(ListingTree::Id id)
{
    GtkTreeIter iter{};
    iter.stamp = kStamp;
    iter.user_data = GUINT_TO_POINTER(id);
    return iter;
}

}  // namespace listingstore

std::string ListingCellText(const ListingTree& tree, ListingTree::Id id, int column)
{
    // An unknown item gives empty text, as does an unknown column below.
    if (!tree.Contains(id))
        return {};
    switch (column) {
    // The name's bytes are copied out of the tree before decoding.
    case listingstore::kPath: return EngineBytesToText(std::string(tree.Name(id)));
    // Digits, dashes and colons: nothing to decode.
    case listingstore::kSize: return tree.FileSize(id);
    case listingstore::kTime: return tree.FileTime(id);
    case listingstore::kHash: return tree.FileHash(id);
    default: return {};
    }
}
