/*
 * Turns the captured output of one finished engine run into log rows and a verdict in one pass.
 * Standard output is walked first and stops at the first failure-level line. Standard error lines
 * are added only when that walk finishes, and any of them fails the run.
 */
#include "run/command_output.h"

#include "engine/engine_patterns.h"

CommandOutputPlan PlanCommandOutput(const std::vector<std::string>& outputLines,
                                    const std::vector<std::string>& errorLines,
                                    const std::function<std::string()>& currentTime)
{
    CommandOutputPlan plan;
    for (const std::string& line : outputLines) {
        EngineLogFields parsed;
        if (!MatchEngineLogLine(line, parsed)) {
            plan.rows.emplace_back(currentTime(), line);
            continue;
        }
        if (IsFailureLevel(parsed.level)) {
            plan.ok = false;
            plan.errorText = std::string(parsed.level) + " " + std::string(parsed.message);
            // Returning here drops the remaining output lines and every standard error line, so
            // errorText holds this one failure with no trailing newline.
            return plan;
        }
        if (parsed.identifier == "SNAPSHOT_FILE")
            continue;
        plan.rows.emplace_back(PadEngineTime(std::string(parsed.time)), std::string(parsed.message));
    }
    if (!errorLines.empty()) {
        plan.ok = false;
        for (const std::string& line : errorLines) {
            plan.rows.emplace_back(currentTime(), line);
            plan.errorText += line + "\n";
        }
    }
    return plan;
}
