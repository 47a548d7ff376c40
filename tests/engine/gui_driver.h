#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>
#include <wx/timer.h>

namespace enginetest {

// Runs a list of steps from a toolkit timer, so they also run while a modal loop (a
// dialog's ShowModal, a synchronous engine run) holds the caller. Each step is polled
// every 20 ms until it returns true, then the next one starts. When the deadline passes
// first, the test fails and `onTimeout` gets the chance to end whatever is blocking.
class StepDriver : public wxTimer {
public:
    using Step = std::function<bool()>;

    StepDriver(std::vector<Step> steps, std::function<void()> onTimeout = {},
               std::chrono::seconds deadline = std::chrono::seconds(20))
        : m_steps(std::move(steps)), m_onTimeout(std::move(onTimeout)),
          m_end(std::chrono::steady_clock::now() + deadline)
    {
        Start(20);
    }
    ~StepDriver() override { Stop(); }

    bool Done() const { return m_next >= m_steps.size(); }
    size_t StepsDone() const { return m_next; }

    void Notify() override
    {
        if (m_busy)
            return;
        m_busy = true;
        while (!Done() && m_steps[m_next]())
            ++m_next;
        if (Done()) {
            Stop();
        } else if (std::chrono::steady_clock::now() > m_end) {
            Stop();
            ADD_FAILURE() << "step " << m_next << " did not happen in time";
            if (m_onTimeout)
                m_onTimeout();
        }
        m_busy = false;
    }

private:
    std::vector<Step> m_steps;
    std::function<void()> m_onTimeout;
    std::chrono::steady_clock::time_point m_end;
    size_t m_next = 0;
    bool m_busy = false;
};

}  // namespace enginetest
