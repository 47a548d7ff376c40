#pragma once

#include "restore/listing_tree.h"

#include <wx/bitmap.h>
#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

class wxNativeWindow;
class wxWindow;
typedef struct _GtkTreeModel GtkTreeModel;
typedef struct _GtkTreeView GtkTreeView;

// The restore dialog's file tree: GTK's own tree view over a model that reads the
// ListingTree in place (listing_store.h), inside a scrolled window the dialog lays out
// like any other window. The view asks only for the rows it shows, and taking in a
// folder costs one step a row. Columns "Path" (the folder, open folder or file picture
// beside the name), "Size", "Time" and "Hash"; several rows can be selected.
class ListingView {
public:
    // `name` is what screen readers announce for the view.
    ListingView(wxWindow* parent, std::shared_ptr<const ListingTree> tree, const wxString& name, const wxBitmap& file,
                const wxBitmap& folder, const wxBitmap& openFolder);
    ~ListingView();
    ListingView(const ListingView&) = delete;
    ListingView& operator=(const ListingView&) = delete;

    // The window to lay out (the scrolled window holding the view).
    wxWindow* Window() const;
    GtkTreeView* NativeView() const { return m_view; }

    // Called for a right click on the view (after selecting the row under the pointer
    // if it was not selected) and for the Menu key or Shift+F10.
    void OnContextMenu(std::function<void()> handler) { m_contextMenu = std::move(handler); }

    // Keeps the model away from the view while the tree changes under it: the view would
    // otherwise hold rows the tree no longer has. Attached again, the view reads the
    // finished tree lazily, one folder at a time as it is shown; nothing is expanded or
    // selected then.
    void Detach();
    void Attach();

    void Expand(ListingTree::Id id);
    bool IsExpanded(ListingTree::Id id) const;
    // Selects an item, expanding the folders above it so that it can be.
    void Select(ListingTree::Id id);
    void UnselectAll();
    // The selected items, in tree order.
    std::vector<ListingTree::Id> Selection() const;

    unsigned ColumnCount() const;
    wxString ColumnTitle(unsigned column) const;
    // How the column's texts and title lie: 0 left, 1 right.
    float ColumnAlignment(unsigned column) const;
    // The width as laid out (0 before the view is first laid out).
    int ColumnWidth(unsigned column) const;
    void SetColumnWidth(unsigned column, int width);
    // Every listing starts with the path column as wide as at first.
    void ResetPathWidth();

private:
    struct Signals;
    void ShowContextMenu();

    std::shared_ptr<const ListingTree> m_tree;
    wxBitmap m_file, m_folder, m_openFolder;
    GtkTreeModel* m_model = nullptr;
    GtkTreeView* m_view = nullptr;
    wxNativeWindow* m_window = nullptr;
    std::function<void()> m_contextMenu;
};
