#pragma once

// Answers the toolkit's native message boxes in tests. On GTK a wxMessageDialog runs its
// own modal loop (gtk_dialog_run), so a test cannot close it from the outside with wx
// calls; a timer keeps firing inside that loop, records what each box says and answers
// it: with OK, or by pressing the button whose label the test chooses.
#include <gtk/gtk.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct SeenMessageBox {
    std::string title;
    std::string text;                  // primary and secondary text, joined by a line feed
    std::vector<std::string> buttons;  // labels as GTK holds them (stock ones as "gtk-ok")
};

class MessageBoxAnswerer : public wxTimer {
public:
    // The label of the button to press for a box; empty answers with OK.
    using Choice = std::function<std::string(const SeenMessageBox&)>;

    explicit MessageBoxAnswerer(Choice choose = {}) : m_choose(std::move(choose)) { Start(20); }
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
            std::vector<std::pair<std::string, GtkWidget*>> buttons = Buttons(GTK_DIALOG(object));
            for (const auto& button : buttons)
                seen.buttons.push_back(button.first);
            m_seen.push_back(seen);
            const std::string wanted = m_choose ? m_choose(seen) : std::string();
            GtkWidget* press = nullptr;
            for (const auto& button : buttons) {
                if (!wanted.empty() && button.first == wanted)
                    press = button.second;
            }
            if (press)
                gtk_button_clicked(GTK_BUTTON(press));
            else
                gtk_dialog_response(GTK_DIALOG(object), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
    }

    const std::vector<SeenMessageBox>& Seen() const { return m_seen; }
    void Clear() { m_seen.clear(); }

private:
    static std::vector<std::pair<std::string, GtkWidget*>> Buttons(GtkDialog* dialog)
    {
        std::vector<std::pair<std::string, GtkWidget*>> buttons;
        for (const int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_NO, GTK_RESPONSE_CLOSE, GTK_RESPONSE_OK,
                                   GTK_RESPONSE_YES, GTK_RESPONSE_ACCEPT, GTK_RESPONSE_REJECT, GTK_RESPONSE_APPLY}) {
            GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
            if (button && GTK_IS_BUTTON(button)) {
                const char* label = gtk_button_get_label(GTK_BUTTON(button));
                buttons.emplace_back(label ? label : "", button);
            }
        }
        return buttons;
    }

    Choice m_choose;
    std::vector<SeenMessageBox> m_seen;
};

}  // namespace testsupport
