#include "mainwindow/log_view.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

// Rows are looked up by position in the store; the view asks only for the rows it shows.
// The view may not show the oldest rows yet (see ShowRowsHeld): its first row is then a
// later row of the store.
class TSLogModel : public wxDataViewVirtualListModel {
public:
    TSLogModel(const LogRowStore& rows, const std::size_t& hidden)
        : wxDataViewVirtualListModel(0), m_rows(rows), m_hidden(hidden)
    {
    }

    unsigned int GetColumnCount() const override { return 2; }
    wxString GetColumnType(unsigned int) const override { return "string"; }

    void GetValueByRow(wxVariant& value, unsigned int row, unsigned int column) const override
    {
        const std::size_t index = m_hidden + row;
        if (index >= m_rows.Size()) {
            value = wxString();
            return;
        }
        const LogRow& entry = m_rows.Row(index);
        value = wxString::FromUTF8(column == 0 ? entry.time : entry.message);
    }

    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    const LogRowStore& m_rows;
    const std::size_t& m_hidden;
};

namespace {
constexpr int kColumnPadding = 10;
}

TSLogView::TSLogView(wxWindow* parent, wxWindowID id)
    : wxDataViewCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxDV_MULTIPLE | wxDV_ROW_LINES)
{
    m_model = new TSLogModel(m_rows, m_hidden);
    AssociateModel(m_model.get());

    const int timeWidth = GetTextExtent("00:00:00.000").GetWidth() + kColumnPadding;
    m_headerWidth = GetTextExtent("Message").GetWidth() + 2 * kColumnPadding;
    m_timeColumn = AppendTextColumn("Time", 0, wxDATAVIEW_CELL_INERT, timeWidth, wxALIGN_LEFT,
                                      wxDATAVIEW_COL_RESIZABLE);
    m_messageColumn = AppendTextColumn("Message", 1, wxDATAVIEW_CELL_INERT, m_headerWidth,
                                         wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    m_fitWidth = m_headerWidth;

#ifdef __WXGTK__
    // With fixed column widths every row has the same height, and GTK then measures only
    // the rows on screen instead of all of them on each change.
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(GtkGetTreeView()), TRUE);
    m_fixedHeight = true;

    m_scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(GtkGetTreeView()));
    if (m_scroll) {
        g_signal_connect(m_scroll, "changed", G_CALLBACK(OnScrollRangeChanged), this);
        g_signal_connect(m_scroll, "value-changed", G_CALLBACK(OnScrollPositionChanged), this);
    }
#endif
}

TSLogView::~TSLogView()
{
#ifdef __WXGTK__
    if (m_scroll)
        g_signal_handlers_disconnect_by_data(m_scroll, this);
#endif
    AssociateModel(nullptr);
}

int TSLogView::MeasureMessage(const std::string& message) const
{
    // A message with newlines is as wide as its widest line.
    int widest = 0;
    std::size_t start = 0;
    while (start <= message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string::npos)
            end = message.size();
        if (end > start)
            widest = std::max(widest, GetTextExtent(wxString::FromUTF8(message.data() + start, end - start)).GetWidth());
        start = end + 1;
    }
    return widest + 2 * kColumnPadding;
}

void TSLogView::AddRow(const std::string& time, const std::string& message)
{
    const std::size_t shownBefore = m_model->GetCount();
#ifdef __WXGTK__
    // A message of several lines is shown whole, which takes rows of their own height.
    // Engine lines never hold a line break, so most views keep the faster fixed height.
    if (m_fixedHeight && message.find('\n') != std::string::npos) {
        gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(GtkGetTreeView()), FALSE);
        m_fixedHeight = false;
    }
#endif
    m_rows.Append(time, message, MeasureMessage(message));
    ShowRowsHeld(shownBefore, m_rows.ApplyLimit());
}

void TSLogView::AddRows(std::vector<LogLine>& rows)
{
    if (rows.empty())
        return;
    const std::size_t shownBefore = m_model->GetCount();
    std::size_t longest = 0;
    bool severalLines = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].message.size() > rows[longest].message.size())
            longest = i;
        severalLines = severalLines || rows[i].message.find('\n') != std::string::npos;
    }
#ifdef __WXGTK__
    if (m_fixedHeight && severalLines) {
        gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(GtkGetTreeView()), FALSE);
        m_fixedHeight = false;
    }
#endif
    const int longestWidth = MeasureMessage(rows[longest].message);
    for (std::size_t i = 0; i < rows.size(); ++i)
        m_rows.Append(std::move(rows[i].time), std::move(rows[i].message), i == longest ? longestWidth : 0);
    ShowRowsHeld(shownBefore, m_rows.ApplyLimit());
}

// The view's rows are positions in the store: when the oldest rows go, every position
// shows another row, which needs no change of the view's structure, only a new drawing.
// So the view is told only how its number of rows changed (at its end), and the rows in
// sight are drawn again. Telling it which rows went at the start, or renewing its model,
// costs the toolkit and its screen-reader side work for every row held, which during a
// flood of output would be most of the application's time. For the same reason the view
// takes at most kGrowStep new rows at a time: the newest are shown at once, older ones
// join it on the following turns of the loop, which stays free in between.
void TSLogView::ShowRowsHeld(std::size_t shownBefore, std::size_t removedAtStart)
{
    constexpr std::size_t kGrowStep = 2048;
    const std::size_t held = m_rows.Size();
    const std::size_t shown = held <= shownBefore ? held : std::min(held, shownBefore + kGrowStep);
    const std::size_t hiddenBefore = m_hidden;
    m_hidden = held - shown;
    // How far the texts moved down the view: a row that showed store row i + hiddenBefore
    // shows it, after `removedAtStart` went, at position i + shift.
    const long shift = shownBefore == 0 ? 0
                                        : static_cast<long>(hiddenBefore) - static_cast<long>(removedAtStart) -
                                              static_cast<long>(m_hidden);

#ifdef __WXGTK__
    GtkTreeView* tree = GTK_TREE_VIEW(GtkGetTreeView());
    const bool follow = m_followNewest;
    int firstShown = -1;
    std::vector<std::size_t> selected;
    if (shift != 0) {
        if (!follow) {
            GtkTreePath* start = nullptr;
            if (gtk_tree_view_get_visible_range(tree, &start, nullptr)) {
                firstShown = gtk_tree_path_get_indices(start)[0];
                gtk_tree_path_free(start);
            }
        }
        if (GetSelectedItemsCount() > 0)
            selected = SelectedViewRows();
    }
    // What the view's scroll position does from here on is not the user's doing.
    m_renewing = true;
#endif

    if (shown > shownBefore) {
        for (std::size_t i = shownBefore; i < shown; ++i)
            m_model->RowAppended();
    } else if (shown < shownBefore) {
        wxArrayInt gone;
        gone.reserve(shownBefore - shown);
        for (std::size_t i = shown; i < shownBefore; ++i)
            gone.push_back(static_cast<int>(i));
        Freeze();
        m_model->RowsDeleted(gone);
        Thaw();
    }

    if (shift != 0) {
#ifdef __WXGTK__
        // The rows in sight show other texts now: they are drawn (and read) again.
        GtkTreePath* start = nullptr;
        GtkTreePath* end = nullptr;
        if (gtk_tree_view_get_visible_range(tree, &start, &end)) {
            const int first = gtk_tree_path_get_indices(start)[0];
            const int last = gtk_tree_path_get_indices(end)[0];
            for (int row = first; row <= last && static_cast<std::size_t>(row) < shown; ++row)
                m_model->RowChanged(static_cast<unsigned int>(row));
        }
        if (start)
            gtk_tree_path_free(start);
        if (end)
            gtk_tree_path_free(end);
        // A selection stays on its rows, and a user reading older rows keeps them in sight:
        // both moved with the texts.
        if (!selected.empty()) {
            wxDataViewItemArray items;
            for (std::size_t row : selected) {
                const long moved = static_cast<long>(row) + shift;
                if (moved >= 0 && static_cast<std::size_t>(moved) < shown)
                    items.push_back(m_model->GetItem(static_cast<unsigned int>(moved)));
            }
            SetSelections(items);
        }
        if (!follow && firstShown >= 0 && shown > 0) {
            const long row = std::clamp<long>(firstShown + shift, 0, static_cast<long>(shown) - 1);
            GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
            gtk_tree_view_scroll_to_cell(tree, path, nullptr, TRUE, 0.0f, 0.0f);
            gtk_tree_path_free(path);
        }
#else
        Refresh();
#endif
    }
#ifdef __WXGTK__
    m_renewing = false;
    m_followNewest = follow;
#endif
    FitMessageColumn();

    if (m_hidden > 0 && !m_growing) {
        m_growing = true;
        CallAfter([this] {
            m_growing = false;
            if (m_hidden > 0)
                ShowRowsHeld(m_model->GetCount(), 0);
        });
    }
}

void TSLogView::ClearRows()
{
    m_rows.Clear();
    m_hidden = 0;
    m_model->Reset(0);
    FitMessageColumn();
}

void TSLogView::FitMessageColumn()
{
    // Set only on a change of the widest entry, so a width the user dragged stays until
    // the content asks for another one.
    const int wanted = std::max(m_headerWidth, m_rows.WidestMessage());
    if (wanted != m_fitWidth) {
        m_fitWidth = wanted;
        m_messageColumn->SetWidth(wanted);
    }
}

unsigned int TSLogView::ModelRowCount() const
{
    return m_model->GetCount();
}

int TSLogView::MessageColumnWidth() const
{
    return m_fitWidth;
}

#ifdef __WXGTK__
// The view follows new rows while it shows the newest ones, so a user who scrolled back
// to read is not pulled away. GTK sizes the scroll range after it has laid the new rows
// out, so the follow happens when the range changes, not when a row is added.
namespace {

bool AtEnd(GtkAdjustment* adjustment)
{
    return gtk_adjustment_get_value(adjustment) + gtk_adjustment_get_page_size(adjustment) >=
           gtk_adjustment_get_upper(adjustment) - 1.0;
}

}  // namespace

void TSLogView::OnScrollRangeChanged(GtkAdjustment* adjustment, gpointer self)
{
    auto* view = static_cast<TSLogView*>(self);
    if (view->m_followNewest && !AtEnd(adjustment))
        gtk_adjustment_set_value(adjustment,
                                 gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
}

void TSLogView::OnScrollPositionChanged(GtkAdjustment* adjustment, gpointer self)
{
    auto* view = static_cast<TSLogView*>(self);
    if (!view->m_renewing)
        view->m_followNewest = AtEnd(adjustment);
}
#endif

std::vector<std::size_t> TSLogView::SelectedViewRows() const
{
    wxDataViewItemArray items;
    GetSelections(items);
    std::vector<std::size_t> rows;
    rows.reserve(items.size());
    for (const wxDataViewItem& item : items)
        rows.push_back(m_model->GetRow(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::size_t> TSLogView::SelectedRows() const
{
    std::vector<std::size_t> rows;
    for (std::size_t row : SelectedViewRows())
        if (m_hidden + row < m_rows.Size())
            rows.push_back(m_hidden + row);
    return rows;
}

void TSLogView::SelectRows(const std::vector<std::size_t>& rows)
{
    wxDataViewItemArray items;
    for (std::size_t row : rows)
        if (row >= m_hidden && row < m_rows.Size())
            items.push_back(m_model->GetItem(static_cast<unsigned int>(row - m_hidden)));
    SetSelections(items);
}

std::string TSLogView::CopyText() const
{
    return m_rows.CopyText(SelectedRows());
}
