#pragma once

#include <wx/gdicmn.h>

class wxDialog;
class wxWindow;

// Pixel sizes in the windows are lower bounds, never upper ones: with larger text (a
// desktop's text scaling, GDK_DPI_SCALE, a large-print theme) controls grow with their
// labels instead of cutting them off.

// `control` is never smaller than `size` (-1 for a side that has no bound), nor smaller
// than its content needs now: called again when the content changes (a list refilled).
// Fields and lists are best given no height: theirs follows the text size by itself.
void SetMinimumSize(wxWindow* control, const wxSize& size);

// A window laid out by its sizer opens at `size`, or larger when its content needs more,
// and cannot be made smaller than its content.
void FitAtLeast(wxWindow* window, const wxSize& size);

// Escape closes the dialog as its close box does, also when it has no "Cancel" button
// for the toolkit to press.
void CloseOnEscape(wxDialog* dialog);
