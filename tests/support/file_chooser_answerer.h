#pragma once

// Answers the desktop's file and folder choosers in tests (the GtkFileChooserDialog that
// wxDirDialog and wxFileDialog show) as a user who picks a path: a folder chooser is
// sent to the folder, a save chooser gets the folder and the name, and the choice is
// accepted once the chooser has moved there (it does so asynchronously); with no path
// the chooser is cancelled. A timer does it from inside the chooser's modal loop and
// notes each chooser's title.
#include <gtk/gtk.h>
#include <wx/timer.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class FileChooserAnswerer : public wxTimer {
public:
    explicit FileChooserAnswerer(std::string path) : m_path(std::move(path)) { Start(20); }
    ~FileChooserAnswerer() override { Stop(); }

    void Notify() override
    {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            GObject* object = G_OBJECT(item->data);
            if (!GTK_IS_FILE_CHOOSER_DIALOG(object) || !gtk_widget_get_visible(GTK_WIDGET(object)) ||
                g_object_get_data(object, "meridox-answered"))
                continue;
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(object);
            const bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
            const size_t slash = m_path.rfind('/');
            const std::string folder = save ? m_path.substr(0, slash) : m_path;
            if (!g_object_get_data(object, "meridox-seen")) {
                g_object_set_data(object, "meridox-seen", GINT_TO_POINTER(1));
                const char* title = gtk_window_get_title(GTK_WINDOW(object));
                m_titles.push_back(title ? title : "");
                if (m_path.empty()) {
                    g_object_set_data(object, "meridox-answered", GINT_TO_POINTER(1));
                    gtk_dialog_response(GTK_DIALOG(object), GTK_RESPONSE_CANCEL);
                    continue;
                }
                gtk_file_chooser_set_current_folder(chooser, folder.c_str());
                if (save)
                    gtk_file_chooser_set_current_name(chooser, m_path.substr(slash + 1).c_str());
                continue;
            }
            gchar* current = gtk_file_chooser_get_current_folder(chooser);
            const bool there = current && folder == current;
            g_free(current);
            if (!there)
                continue;
            g_object_set_data(object, "meridox-answered", GINT_TO_POINTER(1));
            gtk_dialog_response(GTK_DIALOG(object), GTK_RESPONSE_ACCEPT);
        }
        g_list_free(windows);
    }

    const std::vector<std::string>& Titles() const { return m_titles; }

private:
    std::string m_path;
    std::vector<std::string> m_titles;
};

}  // namespace testsupport
