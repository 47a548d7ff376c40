/*
 * Finds the folder of the running executable through the /proc/self/exe link, and from it the
 * folder of the shipped files: the environment variable first, then a resources folder beside the
 * executable, then the installed layout one level up.
 */
#include "platform/resource_path.h"

#include "platform/file_util.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace platform {

std::string ExecutableFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // A failed readlink falls back to the working folder.
    if (n <= 0)
        return ".";
    return ParentFolder(std::string(buffer, static_cast<size_t>(n)));
}

std::string ResourceFolder()
{
    if (const char* env = std::getenv("MERIDOX_RESOURCE_DIR"); env && *env)
        return env;
    const std::string exe = ExecutableFolder();
    const std::string beside = exe + "/resources";
    if (IsFolder(beside))
        return beside;
    const std::string installed = ParentFolder(exe) + "/lib/meridox/resources";
    if (IsFolder(installed))
        return installed;
    // When neither candidate exists, the folder beside the executable is returned anyway.
    return beside;
}

}  // namespace platform
