#include "engine/working_directory.h"

#include <unistd.h>

bool ChangeToDirectory(const std::string& path)
{
    // A NUL inside the text would silently cut the path short and name another folder.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    return ::chdir(path.c_str()) == 0;
}
