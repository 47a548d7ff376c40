/*
 * Draws the strip's last tab flush against its right edge when the strip is unscrolled and holds
 * two or more tabs; every other tab keeps the place the strip gave it.
 */
#include "mainwindow/logs_tab_art.h"

#include <wx/aui/auibook.h>

wxAuiTabArt* TSLogsTabArt::Clone()
{
    return new TSLogsTabArt(*this);
}

void TSLogsTabArt::DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect,
                           int closeButtonState, wxRect* outTabRect, wxRect* outButtonRect, int* xExtent)
{
    auto* tabs = dynamic_cast<wxAuiTabCtrl*>(wnd);
    const size_t count = tabs ? tabs->GetPageCount() : 0;
    // A null or non-strip window gives a count of 0, so this test also keeps `tabs` from being
    // dereferenced.
    if (count < 2 || tabs->GetTabOffset() != 0 || tabs->GetPage(count - 1).window != page.window) {
        wxAuiGenericTabArt::DrawTab(dc, wnd, page, inRect, closeButtonState, outTabRect, outButtonRect, xExtent);
        return;
    }

    // Where the strip would put the tab (after the others) and where it fits at the right.
    int extent = 0;
    const wxSize size = GetTabSize(dc, wnd, page.caption, page.bitmap, page.active,
                                   closeButtonState, &extent);
    const int rightEdge = wnd->GetClientSize().GetWidth() - kRightGap;
    const int right = rightEdge - size.GetWidth();
    wxRect rect = inRect;
    // Client width 600 and tab width 90 give right = 500; a tab already past that keeps its place.
    if (right > inRect.x)
        rect.x = right;
    wxAuiGenericTabArt::DrawTab(dc, wnd, page, rect, closeButtonState, outTabRect, outButtonRect, xExtent);
}
