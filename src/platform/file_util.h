#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Small file helpers with explicit error texts (errno's description), no exceptions.

std::string HomeFolder();
std::string ParentFolder(const std::string& path);
std::string LastComponent(const std::string& path);

bool ReadWholeFile(const std::string& path, std::string& contents, std::string* error = nullptr);
// The last `maxBytes` bytes of the file (all of it when it is smaller), and its size.
bool ReadFileTail(const std::string& path, std::size_t maxBytes, std::string& contents, std::size_t& fileSize,
                  std::string* error = nullptr);

// Where a failed WriteFileAtomically stopped: the temporary file could not be created,
// or it could not be filled and put in place of `path`.
enum class WriteFailure { None, Create, Write };

// Writes to a temporary file beside `path` (named TemporaryFilePrefix(path) and six
// characters), flushes it to disk and renames it over `path`; on any failure the
// temporary file is removed and `path` is untouched.
bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* error = nullptr,
                         int mode = 0600, WriteFailure* failure = nullptr);

// "<path>.tmp-": the start of the names of WriteFileAtomically's temporary files for `path`.
std::string TemporaryFilePrefix(const std::string& path);

// Removes the temporary files that writes of `path` left behind when they never ended (a
// crash, a power cut) and returns their names. Only for a file that nothing else writes
// meanwhile: a write under way would lose its temporary file.
std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& path);

// Moves `path` to a new name beside it, `path` + suffix, or with "-1", "-2", ... added when
// that name is taken; an existing file is never replaced. The name used goes to `moved`.
bool MoveAside(const std::string& path, const std::string& suffix, std::string& moved, std::string* error = nullptr);

// A regular file that the user made read-only (no write permission for anyone, or none
// for this process).
bool IsReadOnlyFile(const std::string& path);

// Creates the folder and its missing parents.
bool MakeFolders(const std::string& path, std::string* error = nullptr, int mode = 0700);

bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);

}  // namespace platform
