#pragma once

#include <wx/aui/tabart.h>

// Tab art of the main window's notebook: the last tab ("Logs") stands apart at the right
// end of the strip, 10 pixels from its edge, whenever all tabs fit and the strip is not
// scrolled; the job tabs stay packed at the left. When the tabs do not fit, all are drawn
// in order. The tab's hit rectangle moves with it, so clicks find it where it is drawn.
class TSLogsTabArt : public wxAuiGenericTabArt {
public:
    wxAuiTabArt* Clone() override;

    void DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect,
                 int closeButtonState, wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) override;

    static constexpr int kRightGap = 10;
};
