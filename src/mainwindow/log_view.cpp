#include "mainwindow/log_view.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

// Rows are looked up by position in the store; the view asks only for the rows it shows.
class TSLogModel : public wxDataViewVirtualListModel {
public:
    explicit TSLogModel(const LogRowStore& rows) : wxDataViewVirtualListModel(0), m_rows(rows) {}

    unsigned int GetColumnCount() const override { return 2; }
    wxString GetColumnType(unsigned int) const override { return "string"; }

    void GetValueByRow(wxVariant& value, unsigned int row, unsigned int column) const override
    {
        if (row >= m_rows.Size()) {
            value = wxString();
            return;
        }
        const LogRow& entry = m_rows.Row(row);
        value = wxString::FromUTF8(column == 0 ? entry.time : entry.message);
    }

    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    const LogRowStore& m_rows;
};

namespace {
constexpr int kColumnPadding = 10;
}

TSLogView::TSLogView(wxWindow* parent, wxWindowID id)
    : wxDataViewCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxDV_MULTIPLE | wxDV_ROW_LINES)
{
    m_model = new TSLogModel(m_rows);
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
#ifdef __WXGTK__
    // A message of several lines is shown whole, which takes rows of their own height.
    // Engine lines never hold a line break, so most views keep the faster fixed height.
    if (m_fixedHeight && message.find('\n') != std::string::npos) {
        gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(GtkGetTreeView()), FALSE);
        m_fixedHeight = false;
    }
#endif
    m_rows.Append(time, message, MeasureMessage(message));
    m_model->RowAppended();
    FitMessageColumn();
}

void TSLogView::AddRows(std::vector<LogLine>& rows)
{
    if (rows.empty())
        return;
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

    // Row by row the view follows each change; past a few hundred rows it is renewed once.
    constexpr std::size_t kRowByRow = 256;
    if (rows.size() <= kRowByRow) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            m_model->RowAppended();
        ApplyLimit();
    } else {
        RenewKeepingPlace(m_rows.ApplyLimit());
    }
    FitMessageColumn();
}

void TSLogView::RenewKeepingPlace(std::size_t removedAtStart)
{
#ifdef __WXGTK__
    GtkTreeView* tree = GTK_TREE_VIEW(GtkGetTreeView());
    const bool follow = m_followNewest;
    int firstShown = -1;
    if (!follow) {
        GtkTreePath* start = nullptr;
        if (gtk_tree_view_get_visible_range(tree, &start, nullptr)) {
            firstShown = gtk_tree_path_get_indices(start)[0];
            gtk_tree_path_free(start);
        }
    }
    m_renewing = true;
    m_model->Reset(static_cast<unsigned int>(m_rows.Size()));
    m_renewing = false;
    m_followNewest = follow;
    if (follow) {
        if (m_scroll)
            gtk_adjustment_set_value(m_scroll, gtk_adjustment_get_upper(m_scroll) - gtk_adjustment_get_page_size(m_scroll));
    } else if (firstShown >= 0 && m_rows.Size() > 0) {
        // The rows the user read moved up by the ones that went.
        const long row = std::max<long>(0, static_cast<long>(firstShown) - static_cast<long>(removedAtStart));
        GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
        gtk_tree_view_scroll_to_cell(tree, path, nullptr, TRUE, 0.0f, 0.0f);
        gtk_tree_path_free(path);
    }
#else
    (void)removedAtStart;
    m_model->Reset(static_cast<unsigned int>(m_rows.Size()));
#endif
}

void TSLogView::ApplyLimit()
{
    if (m_rows.Size() < LogRowStore::kTrimAt)
        return;
    const std::size_t count = m_rows.Size() - LogRowStore::kKeep;
    wxArrayInt removed;
    removed.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        removed.push_back(static_cast<int>(i));
    // One notification for the whole block, behind a freeze: the view redraws once.
    Freeze();
    m_rows.RemoveOldest(count);
    m_model->RowsDeleted(removed);
    Thaw();
    FitMessageColumn();
}

void TSLogView::ClearRows()
{
    m_rows.Clear();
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

std::vector<std::size_t> TSLogView::SelectedRows() const
{
    wxDataViewItemArray items;
    GetSelections(items);
    std::vector<std::size_t> rows;
    rows.reserve(items.size());
    for (const wxDataViewItem& item : items) {
        const unsigned int row = m_model->GetRow(item);
        if (row < m_rows.Size())
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TSLogView::SelectRows(const std::vector<std::size_t>& rows)
{
    wxDataViewItemArray items;
    for (std::size_t row : rows)
        if (row < m_rows.Size())
            items.push_back(m_model->GetItem(static_cast<unsigned int>(row)));
    SetSelections(items);
}

std::string TSLogView::CopyText() const
{
    return m_rows.CopyText(SelectedRows());
}
