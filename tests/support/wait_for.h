#pragma once

#include <chrono>
#include <functional>

#include <wx/app.h>
#include <wx/utils.h>

namespace testsupport {

// Runs the event loop until the condition holds or the deadline passes; the result is
// the condition's last value. Never a fixed sleep.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        if (wxTheApp)
            wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    return true;
}

}  // namespace testsupport
