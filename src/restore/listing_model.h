#pragma once

#include "restore/listing_tree.h"

#include <wx/bmpbndl.h>
#include <wx/dataview.h>

#include <memory>
#include <vector>

// The restore dialog's tree as its view reads it: a thin model over the ListingTree,
// whose item numbers are the view's item ids, so nothing is copied into the view and
// the view asks only for the rows it shows. A name is decoded for showing here, where it
// is shown, with the engine's one rule (EngineBytesToText); the tree keeps the bytes.
class ListingModel : public wxDataViewModel {
public:
    enum Column : unsigned { kPath, kSize, kTime, kHash, kColumnCount };

    ListingModel(std::shared_ptr<const ListingTree> tree, wxBitmapBundle file, wxBitmapBundle folder,
                 wxBitmapBundle openFolder);

    static wxDataViewItem ItemOf(ListingTree::Id id);
    static ListingTree::Id IdOf(const wxDataViewItem& item);

    // The text of a cell as shown.
    wxString Text(ListingTree::Id id, unsigned column) const;
    // Folders show the open picture while expanded; a new listing starts all closed.
    void SetExpanded(const wxDataViewItem& item, bool expanded);
    void ForgetExpanded() { m_expanded.clear(); }

    unsigned GetColumnCount() const override { return kColumnCount; }
    wxString GetColumnType(unsigned column) const override;
    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned column) const override;
    bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned) override { return false; }
    wxDataViewItem GetParent(const wxDataViewItem& item) const override;
    bool IsContainer(const wxDataViewItem& item) const override;
    bool HasContainerColumns(const wxDataViewItem&) const override { return true; }
    unsigned GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override;

private:
    std::shared_ptr<const ListingTree> m_tree;
    wxBitmapBundle m_file, m_folder, m_openFolder;
    std::vector<bool> m_expanded;  // by item number
};
