#pragma once

#include <string>

namespace platform {

// The folder with the files the application ships (the engine among them):
// $MERIDOX_RESOURCE_DIR when set; else `resources/` beside the executable; else, for an
// installed copy, `../lib/meridox/resources` relative to the executable's folder.
std::string ResourceFolder();

// The folder that holds the running executable.
std::string ExecutableFolder();

}  // namespace platform
