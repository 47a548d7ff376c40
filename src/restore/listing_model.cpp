/*
 * Presents a shared, read-only ListingTree to a wxDataViewCtrl as a tree. Tree item numbers become
 * view items and back through ListingTree's NodeOf and IdOf, and each cell's text is read from the
 * tree on request. The invisible root has the revision item as its only child, and a folder's
 * children come from FirstChild and NextSibling. The model's own state is which folders are
 * expanded, used to choose the open folder picture.
 */
#include "restore/listing_model.h"

#include "engine/engine_text.h"

ListingModel::ListingModel(std::shared_ptr<const ListingTree> tree, wxBitmapBundle file, wxBitmapBundle folder,
                           wxBitmapBundle openFolder)
    : m_tree(std::move(tree)), m_file(std::move(file)), m_folder(std::move(folder)),
      m_openFolder(std::move(openFolder))
{
}

wxDataViewItem ListingModel::ItemOf(ListingTree::Id id)
{
    return wxDataViewItem(ListingTree::NodeOf(id));
}

ListingTree::Id ListingModel::IdOf(const wxDataViewItem& item)
{
    return ListingTree::IdOf(item.GetID());
}

wxString ListingModel::Text(ListingTree::Id id, unsigned column) const
{
    // An item number the tree does not hold gives empty text in every column.
    if (!m_tree->Contains(id))
        return wxString();
    switch (column) {
    case kPath: {
        const std::string_view name = m_tree->Name(id);
        // Names come from the tree as raw bytes and are decoded with EngineBytesToText before
        // becoming text.
        return wxString::FromUTF8(EngineBytesToText(std::string(name)));
    }
    // Digits, dashes and colons: nothing to decode.
    case kSize: return wxString::FromAscii(m_tree->FileSize(id).c_str());
    case kTime: return wxString::FromAscii(m_tree->FileTime(id).c_str());
    case kHash: return wxString::FromAscii(m_tree->FileHash(id).c_str());
    default: return wxString();
    }
}

void ListingModel::SetExpanded(const wxDataViewItem& item, bool expanded)
{
    const ListingTree::Id id = IdOf(item);
    if (!m_tree->Contains(id))
        return;
    // The flags grow on demand up to the highest item number set, filling with false, so an item
    // never set reads as closed.
    if (m_expanded.size() <= id)
        m_expanded.resize(id + 1, false);
    // Only a real change notifies the view, which then asks again for the item's value and so
    // redraws its picture.
    if (m_expanded[id] == expanded)
        return;
    m_expanded[id] = expanded;
    ItemChanged(item);
}

wxString ListingModel::GetColumnType(unsigned column) const
{
    return column == kPath ? "wxDataViewIconText" : "string";
}

void ListingModel::GetValue(wxVariant& value, const wxDataViewItem& item, unsigned column) const
{
    const ListingTree::Id id = IdOf(item);
    if (column != kPath) {
        value = Text(id, column);
        return;
    }
    wxBitmapBundle picture;
    // An unknown item gets no picture, a file gets the file picture, and anything else gets the
    // folder picture, open only while its flag is set.
    if (m_tree->Contains(id)) {
        if (m_tree->KindOf(id) == ListingTree::Kind::File)
            picture = m_file;
        else
            picture = id < m_expanded.size() && m_expanded[id] ? m_openFolder : m_folder;
    }
    value << wxDataViewIconText(Text(id, kPath), picture);
}

wxDataViewItem ListingModel::GetParent(const wxDataViewItem& item) const
{
    const ListingTree::Id id = IdOf(item);
    return m_tree->Contains(id) ? ItemOf(m_tree->Parent(id)) : wxDataViewItem();
}

bool ListingModel::IsContainer(const wxDataViewItem& item) const
{
    // The invisible root holds the revision item; an item is a container by its children,
    // as the tree's rules count a folder.
    const ListingTree::Id id = IdOf(item);
    // The invalid item is the view's root, so it counts as a container even when the tree is
    // empty.
    if (!item.IsOk())
        return true;
    return m_tree->Contains(id) && m_tree->HasChildren(id);
}

unsigned ListingModel::GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const
{
    if (!item.IsOk()) {
        // A tree without a revision item gives the root no children.
        if (m_tree->RevisionItem() != ListingTree::kNone)
            children.push_back(ItemOf(m_tree->RevisionItem()));
        return children.size();
    }
    const ListingTree::Id id = IdOf(item);
    if (!m_tree->Contains(id))
        return 0;
    for (ListingTree::Id child = m_tree->FirstChild(id); child != ListingTree::kNone; child = m_tree->NextSibling(child))
        children.push_back(ItemOf(child));
    return children.size();
}
