/*
 * Builds the repository button's folder picture from an XPM text array compiled into the program,
 * so no image file or icon theme is needed at run time.
 */
#include "jobpage/folder_picture.h"

#include <wx/image.h>

namespace {

// 24 by 20 pixels: a manila folder with a darker tab and outline.
const char* const kFolder[] = {
    "24 20 4 1",
    "  c None",
    ". c #8A6A1F",
    "+ c #E8B94A",
    "@ c #F6D27A",
    "                        ",
    "  ......                ",
    " .++++++.               ",
    " .+++++++..........     ",
    " .++++++++++++++++.     ",
    " .+..................   ",
    " .+.@@@@@@@@@@@@@@@@@.  ",
    " .+.@@@@@@@@@@@@@@@@@.  ",
    " .+.@@@@@@@@@@@@@@@@@.  ",
    " ..@@@@@@@@@@@@@@@@@.   ",
    " ..@@@@@@@@@@@@@@@@@.   ",
    " ..@@@@@@@@@@@@@@@@@.   ",
    " .@@@@@@@@@@@@@@@@@.    ",
    " .@@@@@@@@@@@@@@@@@.    ",
    " .@@@@@@@@@@@@@@@@@.    ",
    " .@@@@@@@@@@@@@@@@@.    ",
    " ...................    ",
    "                        ",
    "                        ",
    "                        ",
};

}  // namespace

wxBitmap FolderPicture()
{
    // Each call makes a new wxBitmap from the array through wxImage, which reads the size and
    // colours from the XPM header rows.
    return wxBitmap(wxImage(kFolder));
}
