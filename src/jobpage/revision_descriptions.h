#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The revision description in one line of the engine's revision listing: what a POSIX
// extended regular expression search for
//   "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]+ INFO SNAPSHOT_INFO .+ (revision [0-9]+ .+)"
// gives as group 1. The ".+" before the group is greedy, so the description starts at
// the last "revision <digits> <more>" of the line.
std::optional<std::string_view> MatchRevisionDescription(std::string_view line);

// The descriptions of all matching lines, in the engine's order; nothing sorted or
// removed as a duplicate.
std::vector<std::string> RevisionDescriptions(const std::vector<std::string>& outputLines);
