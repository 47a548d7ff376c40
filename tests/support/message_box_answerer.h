#pragma once

// Answers the toolkit's native message boxes in tests. On GTK a wxMessageDialog runs its
// own modal loop (gtk_dialog_run), so a test cannot close it from the outside with wx
// calls; a timer keeps firing inside that loop, records what each box says and answers
// it with OK.
#include <gtk/gtk.h>
#include <wx/timer.h>

#include <string>
#include <vector>

namespace testsupport {

struct SeenMessageBox {
    std::string title;
    std::string text;  // primary and secondary text, joined by a line feed
};

class MessageBoxAnswerer : public wxTimer {
public:
    MessageBoxAnswerer() { Start(20); }
    ~MessageBoxAnswerer() override { Stop(); }

    void Notify() override
    {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            GObject* object = G_OBJECT(item->data);
            if (!GTK_IS_MESSAGE_DIALOG(object) || !gtk_widget_get_visible(GTK_WIDGET(object)) ||
                g_object_get_data(object, "meridox-answered"))
                continue;
            g_object_set_data(object, "meridox-answered", GINT_TO_POINTER(1));
            SeenMessageBox seen;
            if (const char* title = gtk_window_get_title(GTK_WINDOW(object)))
                seen.title = title;
            gchar* text = nullptr;
            gchar* secondary = nullptr;
            g_object_get(object, "text", &text, "secondary-text", &secondary, nullptr);
            seen.text = text ? text : "";
            if (secondary && *secondary)
                seen.text += std::string("\n") + secondary;
            g_free(text);
            g_free(secondary);
            m_seen.push_back(seen);
            gtk_dialog_response(GTK_DIALOG(object), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
    }

    const std::vector<SeenMessageBox>& Seen() const { return m_seen; }
    void Clear() { m_seen.clear(); }

private:
    std::vector<SeenMessageBox> m_seen;
};

}  // namespace testsupport
