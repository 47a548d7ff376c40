#pragma once

#include <string>
#include <vector>

// The repository's filters file (".tessellor/filters"): the include and exclude patterns
// the engine applies when it backs the repository up. Rows are UTF-8 texts.

// Where the filters file of a repository lies, and its folder.
std::string FiltersFolderPath(const std::string& repository);
std::string FiltersFilePath(const std::string& repository);

// Turns the file's bytes into rows. The encoding is taken from a byte-order mark (UTF-8,
// UTF-16 or UTF-32, either byte order); without one the bytes are UTF-8, or Latin-1 when
// they are not valid UTF-8. LF, CR LF and CR end lines; every line is trimmed and blank
// lines are dropped. Nothing else is checked: the engine owns the pattern syntax.
std::vector<std::string> DecodeFiltersText(const std::string& bytes);

// Every row followed by a line feed, UTF-8 without a byte-order mark.
std::string EncodeFiltersText(const std::vector<std::string>& rows);

// Creates the ".tessellor" folder when needed and reads the rows. A missing file, or a
// repository folder that does not exist (nothing is created then), gives no rows and
// true; a file that exists but cannot be read gives false with the reason.
bool ReadFiltersFile(const std::string& repository, std::vector<std::string>& rows, std::string* error = nullptr);

// Creates the ".tessellor" folder when needed and replaces the filters file as a whole
// (temporary file beside it, then rename), so a failed write leaves the old file intact.
// A repository folder that does not exist is not made: false, "the folder <path> does
// not exist".
bool WriteFiltersFile(const std::string& repository, const std::vector<std::string>& rows,
                      std::string* error = nullptr);
