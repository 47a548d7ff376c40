#pragma once

#include <string>
#include <wx/string.h>

// Engine output bytes as text, with the system's multibyte conversion (UTF-8 here).
// Bytes that the conversion rejects still arrive: they are tried as UTF-8 and, failing
// that, the invalid bytes are shown as octal escapes (\351) instead of dropping the line.
wxString EngineBytesToText(const std::string& bytes);
