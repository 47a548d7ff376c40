#include "widgets/scalable_layout.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/window.h>

void SetMinimumSize(wxWindow* control, const wxSize& size)
{
    // The best size is measured in the font in use; the minimum size, once set, replaces
    // it in the sizers' sums. A side without a bound keeps following the best size, which
    // for fields and lists settles only once the toolkit has styled them.
    wxSize least = control->GetBestSize();
    least.IncTo(size);
    control->SetMinSize(wxSize(size.x < 0 ? -1 : least.x, size.y < 0 ? -1 : least.y));
}

void FitAtLeast(wxWindow* window, const wxSize& size)
{
    if (wxSizer* sizer = window->GetSizer())
        sizer->SetSizeHints(window);
    wxSize opening = window->GetSize();
    opening.IncTo(size);
    window->SetSize(opening);
}

void CloseOnEscape(wxDialog* dialog)
{
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
            dialog->Close();
            return;
        }
        event.Skip();
    });
}
