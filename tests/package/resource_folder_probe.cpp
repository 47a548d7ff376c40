// Prints the resource folder a program at this probe's place picks, by the program's own
// rule: the package test puts it beside the unpacked binary.
#include "platform/resource_path.h"

#include <cstdio>

int main()
{
    std::printf("%s\n", platform::ResourceFolder().c_str());
    return 0;
}
