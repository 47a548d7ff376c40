/*
 * Parses the engine's command line in two stages. Global switches come first, up to the first word
 * without a dash. That word names the command, and its options and arguments are checked against
 * one static syntax table, which PrintUsage also prints from. A valued option takes the next word
 * as its value, and repeated values are kept in order. Results go into a CommandLine the caller
 * supplies; any failure leaves a message in `error`.
 */
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tessellor {
namespace {

// Flags take no value and valued options take the next word. The number of positional words must
// lie within [minArguments, maxArguments].
struct CommandSyntax {
    const char* name;
    std::set<std::string> flags;
    std::set<std::string> valued;
    size_t minArguments;
    size_t maxArguments;
    const char* usage;
};

const std::vector<CommandSyntax>& Commands()
{
    // The table is built once, on first use. ParseCommandLine matches names against it and
    // PrintUsage prints the usage strings in this order. A maximum of size_t(-1) means no upper
    // limit.
    static const std::vector<CommandSyntax> commands = {
        {"init", {"-e"}, {"-storage-name"}, 2, 2,
         "init -storage-name NAME [-e] SNAPSHOT_ID STORAGE_URL   set up the repository and its storage"},
        {"backup", {"-stats", "-vss"}, {"-threads", "-limit-rate", "-vss-timeout"}, 0, 0,
         "backup [-stats] [-threads N] [-limit-rate KB/s] [-vss [-vss-timeout S]]   back up the repository"},
        {"check", {"-a"}, {"-r"}, 0, 0, "check [-r REVISION]... [-a]   verify that every chunk is there and intact"},
        {"prune", {"-a"}, {"-keep"}, 0, 0, "prune [-a] -keep N:M ...   delete old revisions and unreferenced chunks"},
        {"list", {"-files", "-a"}, {"-r"}, 0, 0, "list [-a] [-r REVISION [-files]]   list revisions or files"},
        {"restore", {"-stats", "-overwrite"}, {"-r", "-limit-rate", "-threads"}, 0, static_cast<size_t>(-1),
         "restore -r REVISION [-stats] [-overwrite] [-threads N] [-limit-rate KB/s] [--] [PATTERN]...   restore files"},
        {"cat", {}, {"-r"}, 1, 1, "cat [-r REVISION] PATH   print one file of a revision"},
    };
    return commands;
}

}  // namespace

std::string CommandLine::Value(const std::string& option, const std::string& fallback) const
{
    auto it = values.find(option);
    // A key only exists once a value has been pushed, so the empty check only guards. With "-r 3
    // -r 5" this returns "5".
    return it == values.end() || it->second.empty() ? fallback : it->second.back();
}

bool ParseNumber(const std::string& text, long long min, long long max, long long& value)
{
    // At most 18 digits keeps strtoll below its overflow limit. Only digits are allowed, so signs,
    // blanks and negative numbers fail.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= min && value <= max;
}

bool ParseCommandLine(int argc, char** argv, CommandLine& out, std::string& error)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-background")
            out.background = true;
        else if (a == "-log")
            out.log = true;
        else if (a == "-d" || a == "-debug")
            out.debug = true;
        else if (!a.empty() && a[0] == '-') {
            error = "Unknown global option " + a;
            return false;
        } else
            break;
    }
    // With no command word, the result is true with an empty command.
    if (i >= argc)
        return true;
    out.command = argv[i++];
    const CommandSyntax* syntax = nullptr;
    for (const auto& c : Commands())
        if (out.command == c.name)
            syntax = &c;
    if (!syntax) {
        error = "Unknown command " + out.command;
        return false;
    }
    bool optionsEnded = false;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        // Only the first "--" ends the options; any later "--" is an argument, as is a lone "-".
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            if (syntax->flags.count(a)) {
                out.flags.insert(a);
            } else if (syntax->valued.count(a)) {
                if (i + 1 >= argc) {
                    error = "The option " + a + " of " + out.command + " needs a value";
                    return false;
                }
                // The value is taken as is, even when it starts with a dash, so "-r -a" gives "-a"
                // to -r.
                out.values[a].push_back(argv[++i]);
            } else {
                error = "Unknown option " + a + " for the command " + out.command;
                return false;
            }
        } else {
            out.arguments.push_back(a);
        }
    }
    // The count is checked only after every word is read, so unknown options and missing values
    // are reported first.
    if (out.arguments.size() < syntax->minArguments || out.arguments.size() > syntax->maxArguments) {
        error = "Wrong number of arguments for " + out.command + "; usage: tessellor " + syntax->usage;
        return false;
    }
    return true;
}

void PrintUsage()
{
    std::printf("NAME:\n   tessellor - back up a folder to deduplicated, encrypted storage\n\n");
    std::printf("USAGE:\n   tessellor [global options] command [command options] [arguments...]\n\n");
    std::printf("VERSION:\n   2.1.3\n\n");
    std::printf("COMMANDS:\n");
    for (const auto& c : Commands())
        std::printf("   %s\n", c.usage);
    std::printf("\nGLOBAL OPTIONS:\n");
    std::printf("   -background   never ask anything (secrets come only from the Secret Service)\n");
    std::printf("   -log          print log lines with time, level and message identifier\n");
    std::printf("   -d            print debug lines too\n");
    // The usage appears at once, even if the process exits right after.
    std::fflush(stdout);
}

}  // namespace tessellor
