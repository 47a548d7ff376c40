#pragma once

#include <string>

// Bytes that should be UTF-8 (engine output, a run log file) as valid UTF-8 text: valid
// sequences unchanged, every byte that is not part of one shown as an octal escape
// ("\351"), so a stray byte never makes a whole line or file disappear.
std::string Utf8OrOctal(const std::string& bytes);
