#pragma once

#include <string>
#include <sys/stat.h>

namespace enginetest {

// Shell lines for scripted engines: wait (at most 20 s, so no script outlives a failed
// test for long) until the test creates the file.
inline std::string AwaitFile(const std::string& path)
{
    return "i=0; while [ ! -e '" + path + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n";
}

inline bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace enginetest
