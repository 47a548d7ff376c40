#pragma once

#include <wx/bitmap.h>

// The picture of the job page's repository button: a folder, drawn in the program so
// the button looks the same whatever icon theme the desktop has (or none).
wxBitmap FolderPicture();
