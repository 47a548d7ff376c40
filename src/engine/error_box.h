#pragma once

#include <wx/string.h>

// An application-modal error box titled "MERIDOX Error" with one OK button; returns
// when the user closes it.
void ShowErrorBox(const wxString& text);
