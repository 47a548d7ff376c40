#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr char kProductVersion[] = "2.1.3";
inline constexpr char kBuildIdentifier[] = "9403cd";
inline constexpr char kWindowTitle[] = "MERIDOX 2.1.3";
inline constexpr char kEngineFileName[] = "tessellor_linux_x64_2.1.3";

// Full path of the engine executable in the resource folder.
std::string EnginePath();

// One engine invocation as an argument vector: the child gets exactly these arguments,
// so paths and patterns with blanks or quotes need no quoting. The texts shown to the
// user keep the familiar one-line form. It also names the folder the engine works in
// (the repository): the child enters it by itself, the application's own working folder
// never changes.
class EngineCommand {
public:
    // The command and its options ("backup", "-stats", ...). The global options
    // "-background -log" and, with verbose logging, "-d" come first.
    explicit EngineCommand(std::vector<std::string> command);

    // Without any argument: the version probe.
    static EngineCommand Bare();

    // The folder the engine runs in; empty runs it in the application's working folder.
    EngineCommand& InFolder(std::string folder)
    {
        m_folder = std::move(folder);
        return *this;
    }
    const std::string& Folder() const { return m_folder; }

    std::vector<std::string> Argv() const;
    // "-background -log [-d ]<command and options joined by blanks>"
    std::string ArgumentText() const;
    // The engine path in double quotes, a blank and the argument text.
    std::string CommandLineText() const;

    const std::vector<std::string>& Arguments() const { return m_arguments; }

private:
    EngineCommand() = default;
    std::vector<std::string> m_arguments;  // everything after the program
    std::string m_folder;
};

// The line after the first one containing "VERSION:" (blanks trimmed), if any.
std::optional<std::string> FindEngineVersion(const std::vector<std::string>& outputLines);

struct EngineProbe {
    int exitCode = -1;  // -1 when the engine could not be started
    std::optional<std::string> version;
};
EngineProbe ProbeEngine();
