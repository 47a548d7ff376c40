/*
 * Shows a ListingTree in a GTK tree view wrapped as a wxWidgets window, with columns for path,
 * size, time and hash. The constructor builds a model over the shared tree, a tree-view subtype
 * that names its accessible object lazily, and fixed-width columns. A cell-data function picks
 * each row's picture, and two signal handlers raise the context menu. Rows are addressed by item
 * number: PathOf turns a number into a view path through the model, and Selection turns selected
 * rows back into numbers. The view is detached while the tree changes and attached after, and the
 * destructor removes every callback that holds this object.
 */
#include "restore/listing_view.h"

#include "restore/listing_store.h"

#include <wx/nativewin.h>
#include <wx/string.h>

#include <gtk/gtk.h>

namespace {

// How a column looks: its header title, a sample text measured for its starting width, and the
// alignment shared by header and text.
struct ColumnLook {
    const char* title;
    const char* widest;  // the text the column's first width fits; none for the path
    float alignment;
};
// Indexed by listingstore::Column, so its order is the model's column order.
const ColumnLook kColumns[listingstore::kColumnCount] = {
    {"Path", nullptr, 0.0f},
    {"Size", "000000000000", 1.0f},
    {"Time", " 0000-00-00 00:00:00 ", 1.0f},
    {"Hash", "0000000000000000000000000000000000000000000000000000000000000000", 1.0f},
};
// The path column's starting width in pixels, since it has no sample text; ResetPathWidth returns
// to it.
constexpr int kPathWidth = 200;

// A tree view whose accessible object is named when something first asks for it. Until
// then GTK keeps none, and need not tell one of every row a folder's expansion brings
// (four signals a row: half the time of taking in a large folder).
GQuark NameQuark()
{
    // The key under which a view keeps its name until its accessible object is made.
    static const GQuark quark = g_quark_from_static_string("meridox-accessible-name");
    return quark;
}

// GtkTreeView's own class, kept so NamedAccessible can call the original get_accessible.
GtkWidgetClass* g_treeViewClass = nullptr;

AtkObject* NamedAccessible(GtkWidget* widget)
{
    // The parent's method creates the accessible object on the first call and returns the same one
    // after.
    AtkObject* accessible = g_treeViewClass->get_accessible(widget);
    // Stealing takes the name off the view without freeing it, so it is applied only on the first
    // call and freed here once.
    if (auto* name = static_cast<gchar*>(g_object_steal_qdata(G_OBJECT(widget), NameQuark()))) {
        if (accessible)
            atk_object_set_name(accessible, name);
        g_free(name);
    }
    return accessible;
}

void InitNamedTreeView(gpointer classPointer, gpointer)
{
    g_treeViewClass = static_cast<GtkWidgetClass*>(g_type_class_peek_parent(classPointer));
    // Every instance of the subtype gets its accessible object through NamedAccessible.
    static_cast<GtkWidgetClass*>(classPointer)->get_accessible = NamedAccessible;
}

GtkTreeView* NewNamedTreeView(const wxString& name)
{
    static const GType type = [] {
        GTypeQuery parent;
        // The subtype adds no fields, so its class and instance sizes are GtkTreeView's, read at
        // run time.
        g_type_query(GTK_TYPE_TREE_VIEW, &parent);
        return g_type_register_static_simple(GTK_TYPE_TREE_VIEW, "MeridoxListingTreeView", parent.class_size,
                                             InitNamedTreeView, parent.instance_size, nullptr, GTypeFlags(0));
    }();
    auto* view = static_cast<GtkTreeView*>(g_object_new(type, nullptr));
    // The name is copied as UTF-8 and freed by g_free with the view if nothing ever asks for its
    // accessible object.
    g_object_set_qdata_full(G_OBJECT(view), NameQuark(), g_strdup(name.utf8_str()), g_free);
    return view;
}

GtkTreePath* PathOf(GtkTreeModel* model, ListingTree::Id id)
{
    // The iter is made straight from the number, so the path comes from the model's parent links
    // and positions without a search.
    GtkTreeIter iter = listingstore::IterOf(id);
    return gtk_tree_model_get_path(model, &iter);
}

}  // namespace

// The view's signals, as plain functions GTK can call.
struct ListingView::Signals {
    // Folders show the open picture while expanded (GTK draws the row again when it is).
    static void Picture(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                        gpointer data)
    {
        const auto* self = static_cast<const ListingView*>(data);
        const ListingTree::Id id = listingstore::IdOf(iter);
        const wxBitmap* picture = &self->m_file;
        // The revision item and folders get a folder picture; an item the tree does not hold falls
        // back to the file picture.
        if (self->m_tree->Contains(id) && self->m_tree->KindOf(id) != ListingTree::Kind::File) {
            GtkTreePath* path = gtk_tree_model_get_path(model, iter);
            // Expansion is kept by the view, not the model, so it is asked by path each time the
            // row is drawn.
            picture = gtk_tree_view_row_expanded(self->m_view, path) ? &self->m_openFolder : &self->m_folder;
            gtk_tree_path_free(path);
        }
        g_object_set(cell, "pixbuf", picture->GetPixbuf(), nullptr);
    }

    // A right click keeps a selection that holds the row under the pointer, as it may be
    // one of several chosen for the menu; otherwise that row alone is selected.
    static gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data)
    {
        // Only a single press of the secondary button; double presses and other buttons keep GTK's
        // own handling.
        if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY)
            return FALSE;
        auto* self = static_cast<ListingView*>(data);
        GtkTreeView* view = GTK_TREE_VIEW(widget);
        // Presses on the header arrive through another GDK window and are left alone.
        if (event->window != gtk_tree_view_get_bin_window(view))
            return FALSE;  // the header
        gtk_widget_grab_focus(widget);
        GtkTreePath* path = nullptr;
        // A click on empty space finds no row, so the selection stays as it is and the menu still
        // opens.
        if (gtk_tree_view_get_path_at_pos(view, static_cast<gint>(event->x), static_cast<gint>(event->y), &path,
                                          nullptr, nullptr, nullptr)) {
            GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
            if (!gtk_tree_selection_path_is_selected(selection, path)) {
                gtk_tree_selection_unselect_all(selection);
                gtk_tree_selection_select_path(selection, path);
                // The cursor moves to the clicked row too, without starting an edit, so keyboard
                // moves continue from there.
                gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
            }
            gtk_tree_path_free(path);
        }
        self->ShowContextMenu();
        // TRUE keeps GTK's own press handling from running for this click.
        return TRUE;
    }

    // The keyboard's menu request opens the same menu over whatever is selected.
    static gboolean PopupMenu(GtkWidget*, gpointer data)
    {
        static_cast<ListingView*>(data)->ShowContextMenu();
        return TRUE;
    }
};

ListingView::ListingView(wxWindow* parent, std::shared_ptr<const ListingTree> tree, const wxString& name,
                         const wxBitmap& file, const wxBitmap& folder, const wxBitmap& openFolder)
    : m_tree(std::move(tree)), m_file(file), m_folder(folder), m_openFolder(openFolder),
      m_model(listingstore::Create(m_tree))
{
    m_view = NewNamedTreeView(name);
    // The view takes its own reference to the model; m_model keeps the one from Create until the
    // destructor.
    gtk_tree_view_set_model(m_view, m_model);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(m_view), GTK_SELECTION_MULTIPLE);

    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(m_view));
    gtk_widget_show_all(scrolled);
    // The scrolled window, not the bare view, becomes the wx child, so the view scrolls inside the
    // dialog's layout.
    m_window = new wxNativeWindow(parent, wxID_ANY, scrolled);
    // The scrolled window is named at once, as other windows are.
    atk_object_set_name(gtk_widget_get_accessible(scrolled), name.utf8_str());

    for (int column = 0; column < listingstore::kColumnCount; ++column) {
        const ColumnLook& look = kColumns[column];
        GtkTreeViewColumn* viewColumn = gtk_tree_view_column_new();
        gtk_tree_view_column_set_title(viewColumn, look.title);
        gtk_tree_view_column_set_resizable(viewColumn, TRUE);
        // Every row is as high as the first: the view need not measure rows it does not show.
        gtk_tree_view_column_set_sizing(viewColumn, GTK_TREE_VIEW_COLUMN_FIXED);
        // Sample texts are measured in this window's font, so the widths follow that font.
        gtk_tree_view_column_set_fixed_width(viewColumn,
                                             look.widest ? m_window->GetTextExtent(look.widest).x : kPathWidth);
        gtk_tree_view_column_set_alignment(viewColumn, look.alignment);
        // The picture is packed before the text, so it is the column's first cell, which the
        // destructor relies on.
        if (column == listingstore::kPath) {
            GtkCellRenderer* picture = gtk_cell_renderer_pixbuf_new();
            gtk_tree_view_column_pack_start(viewColumn, picture, FALSE);
            // The cell-data function gets `this` with no destroy notify, so the destructor has to
            // remove it.
            gtk_tree_view_column_set_cell_data_func(viewColumn, picture, &Signals::Picture, this, nullptr);
        }
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        g_object_set(text, "xalign", look.alignment, nullptr);
        gtk_tree_view_column_pack_start(viewColumn, text, TRUE);
        // The text cell reads the model column of the same index.
        gtk_tree_view_column_add_attribute(viewColumn, text, "text", column);
        gtk_tree_view_append_column(m_view, viewColumn);
    }
    // Fixed-height mode is meant for views whose columns all use fixed sizing, so it is turned on
    // only after every column is set up that way.
    gtk_tree_view_set_fixed_height_mode(m_view, TRUE);

    g_signal_connect(m_view, "button-press-event", G_CALLBACK(&Signals::ButtonPress), this);
    g_signal_connect(m_view, "popup-menu", G_CALLBACK(&Signals::PopupMenu), this);
}

ListingView::~ListingView()
{
    // The window and its view may outlive this object briefly (the dialog destroys its
    // children after its own destructor): they must not call back into it.
    g_signal_handlers_disconnect_by_data(m_view, this);
    // The path column's picture function holds `this` as well; it is cleared on that column's
    // first cell, the picture packed first.
    for (int column = 0; column < listingstore::kColumnCount; ++column) {
        GtkTreeViewColumn* viewColumn = gtk_tree_view_get_column(m_view, column);
        if (column == listingstore::kPath) {
            GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(viewColumn));
            gtk_tree_view_column_set_cell_data_func(viewColumn, GTK_CELL_RENDERER(cells->data), nullptr, nullptr,
                                                    nullptr);
            g_list_free(cells);
        }
    }
    // The view drops its reference to the model and the unref drops Create's; once both are gone
    // the store is finalized and releases its share of the tree.
    gtk_tree_view_set_model(m_view, nullptr);
    g_object_unref(m_model);
}

wxWindow* ListingView::Window() const
{
    return m_window;
}

void ListingView::ShowContextMenu()
{
    if (m_contextMenu)
        m_contextMenu();
}

void ListingView::Detach()
{
    // Taking the model away makes the view drop all its rows, so nothing is read while the tree
    // changes; Attach makes it read the tree again from the top.
    gtk_tree_view_set_model(m_view, nullptr);
}

void ListingView::Attach()
{
    gtk_tree_view_set_model(m_view, m_model);
}

void ListingView::Expand(ListingTree::Id id)
{
    if (!m_tree->Contains(id))
        return;
    GtkTreePath* path = PathOf(m_model, id);
    // FALSE opens only this row, not every folder below it.
    gtk_tree_view_expand_row(m_view, path, FALSE);
    gtk_tree_path_free(path);
}

bool ListingView::IsExpanded(ListingTree::Id id) const
{
    if (!m_tree->Contains(id))
        return false;
    GtkTreePath* path = PathOf(m_model, id);
    const bool expanded = gtk_tree_view_row_expanded(m_view, path);
    gtk_tree_path_free(path);
    return expanded;
}

void ListingView::Select(ListingTree::Id id)
{
    if (!m_tree->Contains(id))
        return;
    GtkTreePath* path = PathOf(m_model, id);
    // gtk_tree_path_up shortens the path in place to the parent's; for the revision item that
    // leaves an empty path, which is not expanded.
    if (gtk_tree_path_up(path) && gtk_tree_path_get_depth(path) > 0)
        gtk_tree_view_expand_to_path(m_view, path);
    gtk_tree_path_free(path);
    // The first path was changed by gtk_tree_path_up, so the row's path is made again.
    path = PathOf(m_model, id);
    // Adds to the selection; rows selected before stay selected.
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(m_view), path);
    gtk_tree_path_free(path);
}

void ListingView::UnselectAll()
{
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(m_view));
}

std::vector<ListingTree::Id> ListingView::Selection() const
{
    std::vector<ListingTree::Id> ids;
    gtk_tree_selection_selected_foreach(
        gtk_tree_view_get_selection(m_view),
        [](GtkTreeModel*, GtkTreePath*, GtkTreeIter* iter, gpointer data) {
            static_cast<std::vector<ListingTree::Id>*>(data)->push_back(listingstore::IdOf(iter));
        },
        &ids);
    return ids;
}

unsigned ListingView::ColumnCount() const
{
    return gtk_tree_view_get_n_columns(m_view);
}

wxString ListingView::ColumnTitle(unsigned column) const
{
    return wxString::FromUTF8(gtk_tree_view_column_get_title(gtk_tree_view_get_column(m_view, static_cast<gint>(column))));
}

float ListingView::ColumnAlignment(unsigned column) const
{
    return gtk_tree_view_column_get_alignment(gtk_tree_view_get_column(m_view, static_cast<gint>(column)));
}

int ListingView::ColumnWidth(unsigned column) const
{
    // The column's current width as laid out, which a user's drag may have changed from the width
    // last set.
    return gtk_tree_view_column_get_width(gtk_tree_view_get_column(m_view, static_cast<gint>(column)));
}

void ListingView::SetColumnWidth(unsigned column, int width)
{
    // Columns use fixed sizing, so this is the width they keep until dragged.
    gtk_tree_view_column_set_fixed_width(gtk_tree_view_get_column(m_view, static_cast<gint>(column)), width);
}

void ListingView::ResetPathWidth()
{
    // The path column has no sample text, so it returns to kPathWidth.
    SetColumnWidth(listingstore::kPath, kPathWidth);
}
