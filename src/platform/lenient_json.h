#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace platform {

// What ParseLenientJson does with brackets or braces left open at the very end.
enum class OpenAtEnd {
    Close,  // closed: the service's answers are read so
    Fail,   // an error: a file cut short (a full disk, a crash while writing) is not whole
};

// Reads JSON as the service and the engine write it, forgiving what they get wrong:
// comments (// and /* */) are skipped, the literals true, false and null are accepted in
// any letter case, and brackets or braces left open at the very end are closed or
// refused as `openAtEnd` says. Anything else that is not standard JSON (including bytes
// that are not UTF-8) is an error. Returns false and leaves `value` untouched on an
// error.
bool ParseLenientJson(const std::string& text, nlohmann::json& value, OpenAtEnd openAtEnd = OpenAtEnd::Close);

// The text handed to the standard reader: literals lower-cased outside strings and
// comments, and, with OpenAtEnd::Close, the missing closers appended. Exposed for tests.
std::string NormaliseLenientJson(const std::string& text, OpenAtEnd openAtEnd = OpenAtEnd::Close);

}  // namespace platform
