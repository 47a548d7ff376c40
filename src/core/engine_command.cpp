/*
 * Builds engine invocations and probes the engine. EngineCommand keeps only the arguments after
 * the program; Argv puts the engine path in front for the child, while ArgumentText and
 * CommandLineText render the same list as one line for display. ProbeEngine runs the bare command
 * and reads the version from its output only after a zero exit.
 */
#include "core/engine_command.h"

#include "core/settings.h"
#include "platform/child_process.h"

namespace {

std::string TrimBlanks(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    // The length runs from the first to the last non-blank character inclusive: for "  ab " that
    // is 3 - 2 + 1 = 2.
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

std::string EnginePath()
{
    return ResourcePath(kEngineFileName);
}

EngineCommand::EngineCommand(std::vector<std::string> command)
{
    m_arguments = {"-background", "-log"};
    if (!VerboseOption().empty())
        m_arguments.push_back("-d");
    m_arguments.insert(m_arguments.end(), command.begin(), command.end());
}

EngineCommand EngineCommand::Bare()
{
    // The private default constructor skips the global options, so the probe's Argv is the engine
    // path alone.
    return EngineCommand();
}

std::vector<std::string> EngineCommand::Argv() const
{
    std::vector<std::string> argv{EnginePath()};
    argv.insert(argv.end(), m_arguments.begin(), m_arguments.end());
    return argv;
}

std::string EngineCommand::ArgumentText() const
{
    std::string text;
    for (const auto& argument : m_arguments) {
        if (!text.empty())
            text += ' ';
        text += argument;
    }
    return text;
}

std::string EngineCommand::CommandLineText() const
{
    std::string text = "\"" + EnginePath() + "\"";
    if (!m_arguments.empty())
        text += " " + ArgumentText();
    return text;
}

std::optional<std::string> FindEngineVersion(const std::vector<std::string>& outputLines)
{
    for (size_t i = 0; i < outputLines.size(); ++i) {
        if (TrimBlanks(outputLines[i]).find("VERSION:") == std::string::npos)
            continue;
        if (i + 1 < outputLines.size())
            return TrimBlanks(outputLines[i + 1]);
        // A marker on the last line gives an empty version rather than none, which
        // CheckEngineProbe then reports as a mismatch.
        return std::string();
    }
    return std::nullopt;
}

EngineProbe ProbeEngine()
{
    EngineProbe probe;
    const platform::CapturedRun run = platform::RunAndCapture(EngineCommand::Bare().Argv());
    probe.exitCode = run.exitCode;
    if (run.exitCode == 0)
        probe.version = FindEngineVersion(platform::SplitLines(run.output));
    return probe;
}
