#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

// An embedded PNG picture (see embedded_pictures.h) as a bitmap; wxNullBitmap when there
// is no picture of that name or it cannot be decoded.
wxBitmap PictureBitmap(const char* name);

// The application icon in its sizes, for the windows' title bars and task switchers.
wxIconBundle ApplicationIcons();
