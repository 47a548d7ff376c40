#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessellor {

// The parsed command line:
//   tessellor [-background] [-log] [-d] COMMAND [options] [arguments]
struct CommandLine {
    bool background = false;
    bool log = false;
    bool debug = false;
    std::string command;                                  // empty: print the usage
    std::set<std::string> flags;                          // "-stats", "-overwrite", ...
    std::map<std::string, std::vector<std::string>> values;  // "-r" -> {"3"}, "-keep" -> {...}
    std::vector<std::string> arguments;                   // positional, and all after "--"

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    bool HasValue(const std::string& option) const { return values.count(option) != 0; }
    // The last value given for the option, or `fallback`.
    std::string Value(const std::string& option, const std::string& fallback = "") const;
};

// False with a message for unknown commands and options, missing option values and a
// wrong number of arguments.
bool ParseCommandLine(int argc, char** argv, CommandLine& out, std::string& error);

// Parses a whole decimal number within [min, max].
bool ParseNumber(const std::string& text, long long min, long long max, long long& value);

void PrintUsage();

}  // namespace tessellor
