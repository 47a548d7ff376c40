#pragma once

#include <optional>

// Position of a progress bar with the given range for a step's progress, or nothing when
// the bar should pulse (progress outside 0..1, or not a number).
std::optional<int> GaugePositionFor(float progress, int range);
