#pragma once

#include "mainwindow/log_rows.h"
#include "run/backup_run.h"

#include <wx/dataview.h>

#include <memory>
#include <string>
#include <vector>

class TSLogModel;
#ifdef __WXGTK__
typedef struct _GtkAdjustment GtkAdjustment;
typedef void* gpointer;
#endif

// The "Logs" tab's list of rows with the columns "Time" and "Message". A native view
// over a virtual model: rows live in a LogRowStore, so adding a row and trimming the
// oldest thousand cost the same whatever the view holds, and screen readers see the rows
// as table cells. Several rows can be selected. A message of several lines is shown
// whole, in a taller row.
class TSLogView : public wxDataViewCtrl {
public:
    explicit TSLogView(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~TSLogView() override;

    // Adds a row at the end and widens "Message" when the new text is the widest. At
    // 10001 rows or more, the oldest are removed until 9000 remain.
    void AddRow(const std::string& time, const std::string& message);
    // Adds rows at the end in one go, taking their texts: the engine's output arrives in
    // batches. Only the longest message of a batch is measured, and a large batch
    // renews the view once instead of row by row; the view keeps following the newest
    // rows when it showed them, and otherwise stays on the rows the user reads. The size
    // limit is applied.
    void AddRows(std::vector<LogLine>& rows);
    void ClearRows();

    const LogRowStore& Rows() const { return m_rows; }
    std::size_t RowCount() const { return m_rows.Size(); }
    // The rows the view's model announces: the newest of the rows held, all of them once
    // the view is in step (a large batch joins it over a few turns of the loop).
    unsigned int ModelRowCount() const;

    // Row indexes (in Rows()) of the selection, ascending.
    std::vector<std::size_t> SelectedRows() const;
    void SelectRows(const std::vector<std::size_t>& rows);
    // The clipboard text of the selected rows, or of all rows when none is selected.
    std::string CopyText() const;

    // The width "Message" was last fitted to: its header or its widest entry.
    int MessageColumnWidth() const;

private:
    int MeasureMessage(const std::string& message) const;
    // Brings the view in step with the rows held: it showed `shownBefore` rows, and
    // `removedAtStart` of the oldest went since.
    void ShowRowsHeld(std::size_t shownBefore, std::size_t removedAtStart);
    // The selection as positions in the view, ascending.
    std::vector<std::size_t> SelectedViewRows() const;
    void FitMessageColumn();
#ifdef __WXGTK__
    static void OnScrollRangeChanged(GtkAdjustment* adjustment, gpointer self);
    static void OnScrollPositionChanged(GtkAdjustment* adjustment, gpointer self);
    GtkAdjustment* m_scroll = nullptr;
    bool m_fixedHeight = false;
    bool m_renewing = false;  // the view is being brought in step: scroll changes are not the user's
#endif

    LogRowStore m_rows;
    std::size_t m_hidden = 0;  // the oldest rows held that the view does not show yet
    bool m_growing = false;    // the view takes more of them on the next turn of the loop
    wxObjectDataPtr<TSLogModel> m_model;
    wxDataViewColumn* m_timeColumn = nullptr;
    wxDataViewColumn* m_messageColumn = nullptr;
    int m_headerWidth = 0;  // the "Message" header's own width: the column's minimum
    int m_fitWidth = 0;
    bool m_followNewest = true;  // the newest rows are in sight: keep them there
};
