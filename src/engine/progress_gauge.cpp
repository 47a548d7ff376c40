#include "engine/progress_gauge.h"

std::optional<int> GaugePositionFor(float progress, int range)
{
    // Written so that a NaN also pulses.
    if (!(progress >= 0.0f && progress <= 1.0f))
        return std::nullopt;
    return static_cast<int>(progress * static_cast<float>(range));
}
