#include "engine/engine_text.h"

#include <wx/strconv.h>

wxString EngineBytesToText(const std::string& bytes)
{
    if (bytes.empty())
        return wxString();
    wxString text(bytes.data(), wxConvLibc, bytes.size());
    if (!text.empty())
        return text;
    text = wxString(bytes.data(), wxConvUTF8, bytes.size());
    if (!text.empty())
        return text;
    const wxMBConvUTF8 lenient(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL);
    return wxString(bytes.data(), lenient, bytes.size());
}
