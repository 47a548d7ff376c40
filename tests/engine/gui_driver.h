#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <gtk/gtk.h>
#include <set>
#include <string>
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

// Answers every GTK message box that shows up (the error box is one) with OK, as a user
// would, and keeps what it said.
class MessageBoxAnswerer : public wxTimer {
public:
    struct Seen {
        std::string title;
        std::string text;
    };

    MessageBoxAnswerer() { Start(30); }
    ~MessageBoxAnswerer() override { Stop(); }

    const std::vector<Seen>& Boxes() const { return m_seen; }

    void Notify() override
    {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            GtkWidget* widget = GTK_WIDGET(item->data);
            if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget) || m_answered.count(widget))
                continue;
            m_answered.insert(widget);
            Seen seen;
            const char* title = gtk_window_get_title(GTK_WINDOW(widget));
            seen.title = title ? title : "";
            gchar* text = nullptr;
            gchar* secondary = nullptr;
            g_object_get(widget, "text", &text, "secondary-text", &secondary, nullptr);
            seen.text = text ? text : "";
            if (secondary && *secondary)
                seen.text += std::string("\n") + secondary;
            g_free(text);
            g_free(secondary);
            m_seen.push_back(seen);
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
    }

private:
    std::vector<Seen> m_seen;
    std::set<GtkWidget*> m_answered;
};

}  // namespace enginetest
