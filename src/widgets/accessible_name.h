#pragma once

#include <wx/string.h>

class wxStaticText;
class wxWindow;

// Gives a window the name that screen readers announce: for a field, the text of the
// label beside it; for a window that wxWidgets draws itself (the status bar, the tab
// strip) what it shows. Views inside a scrolled window (lists, trees, multi-line text)
// and controls made of pieces (a combo box's text field, the time picker's text field and
// spin buttons) are named piece by piece, since those pieces take the focus.
void SetAccessibleName(wxWindow* window, const wxString& name);

// Names `field` after the label shown beside it (its text without blanks or a colon at the
// end) and tells screen readers that the label belongs to it.
void NameAfterLabel(wxWindow* field, const wxStaticText* label);
