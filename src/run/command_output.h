#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the log view makes of the captured output of one synchronous engine run: the rows
// to add, and the error to show when the engine reported one.
struct CommandOutputPlan {
    std::vector<std::pair<std::string, std::string>> rows;  // (time, message)
    bool ok = true;
    std::string errorText;  // for the error box; empty when ok
};

// Engine lines become rows with their own (padded) time; "SNAPSHOT_FILE" lines are left
// out; other lines get the current time. The first line of an error level stops the
// walk: it gets no row and its level and message are the error. Lines on standard error
// are added with the current time and all of them make up the error.
CommandOutputPlan PlanCommandOutput(const std::vector<std::string>& outputLines,
                                    const std::vector<std::string>& errorLines,
                                    const std::function<std::string()>& currentTime);
