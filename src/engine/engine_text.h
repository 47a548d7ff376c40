#pragma once

#include <string>

// The one way engine output bytes become text (UTF-8): valid UTF-8 sequences stay as they
// are, every byte that is not part of one is shown as an octal escape ("\351"), so a stray
// byte never makes a whole line disappear. Windows wrap the result with
// wxString::FromUTF8.
std::string EngineBytesToText(const std::string& bytes);
