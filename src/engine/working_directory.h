#pragma once

#include <string>

// Makes the folder (UTF-8 path) the process's current working directory, which engine
// children inherit. False when that fails (missing folder, not a folder, no permission,
// empty path); the working directory is then unchanged.
bool ChangeToDirectory(const std::string& path);
