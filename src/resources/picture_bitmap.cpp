/*
 * Decodes embedded PNG bytes into wx bitmaps, and builds the application's icon bundle from three
 * of them.
 */
#include "resources/picture_bitmap.h"

#include "resources/embedded_pictures.h"

#include <wx/image.h>
#include <wx/mstream.h>

wxBitmap PictureBitmap(const char* name)
{
    const EmbeddedPicture picture = FindEmbeddedPicture(name);
    if (!picture.data)
        return wxNullBitmap;
    // The PNG handler is registered on first use when absent; wxImage takes ownership of it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(picture.data, picture.size);
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    return image.IsOk() ? wxBitmap(image) : wxNullBitmap;
}

wxIconBundle ApplicationIcons()
{
    wxIconBundle icons;
    // Pictures that are missing or fail to decode are skipped, so the bundle can hold fewer sizes,
    // or none.
    for (const char* name : {"meridox_48", "meridox_128", "meridox_256"}) {
        const wxBitmap bitmap = PictureBitmap(name);
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            icons.AddIcon(icon);
        }
    }
    return icons;
}
