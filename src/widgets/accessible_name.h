#pragma once

#include <wx/string.h>

class wxWindow;

// Gives a window the name that screen readers announce. Windows that wxWidgets draws
// itself (the status bar) have no text of their own in the accessibility tree, so their
// owners keep this name equal to what they show.
void SetAccessibleName(wxWindow* window, const wxString& name);
