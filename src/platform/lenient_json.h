#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace platform {

// Reads JSON as the service and the engine write it, forgiving what they get wrong:
// comments (// and /* */) are skipped, the literals true, false and null are accepted in
// any letter case, and brackets or braces left open at the very end are closed. Anything
// else that is not standard JSON (including bytes that are not UTF-8) is an error.
// Returns false and leaves `value` untouched on an error.
bool ParseLenientJson(const std::string& text, nlohmann::json& value);

// The text handed to the standard reader: literals lower-cased outside strings and
// comments, and the missing closers appended. Exposed for tests.
std::string NormaliseLenientJson(const std::string& text);

}  // namespace platform
