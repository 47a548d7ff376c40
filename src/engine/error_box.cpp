/*
 * Shows a modal error box with one OK button and waits until it is closed.
 */
#include "engine/error_box.h"

#include <wx/msgdlg.h>

void ShowErrorBox(const wxString& text)
{
    wxMessageDialog box(nullptr, text, "MERIDOX Error", wxOK | wxICON_ERROR | wxCENTRE);
    box.ShowModal();
}
