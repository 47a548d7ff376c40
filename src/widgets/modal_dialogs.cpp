#include "widgets/modal_dialogs.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <vector>

namespace {

// Native dialogs run their own loop (gtk_dialog_run) or sit in one of the toolkit's; both
// are GtkDialogs, which the toolkit's own dialogs are not.
template <typename Visit>
void ForEachNativeDialog(Visit visit)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
            gtk_window_get_modal(GTK_WINDOW(item->data)))
            visit(GTK_DIALOG(item->data));
    }
    g_list_free(windows);
}

const char kAskedKey[] = "meridox-close-asked";
int g_nestedWaits = 0;

// The toolkit's dialogs already asked to close; a destroyed one leaves an empty reference.
std::vector<wxWeakRef<wxDialog>>& AskedDialogs()
{
    static std::vector<wxWeakRef<wxDialog>> asked;
    return asked;
}

}  // namespace

NestedWait::NestedWait()
{
    ++g_nestedWaits;
}

NestedWait::~NestedWait()
{
    --g_nestedWaits;
}

bool AnyModalDialogOpen()
{
    if (g_nestedWaits > 0)
        return true;
    for (wxWindow* window : wxTopLevelWindows) {
        // dynamic_cast and not wxDynamicCast: the macro first static_casts the window to
        // the class asked about, which is undefined for a frame or any other window.
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal())
            return true;
    }
    bool native = false;
    ForEachNativeDialog([&native](GtkDialog*) { native = true; });
    return native;
}

bool CloseModalDialogs(DialogClosing how)
{
    auto& asked = AskedDialogs();
    asked.erase(std::remove_if(asked.begin(), asked.end(), [](const wxWeakRef<wxDialog>& d) { return !d; }),
                asked.end());
    // Innermost first: the list holds the newest windows last. Closing may destroy
    // windows, so the dialogs are collected before any is asked.
    std::vector<wxWeakRef<wxDialog>> open;
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* dialog = dynamic_cast<wxDialog*>(*it);
        const bool askedBefore =
            std::any_of(asked.begin(), asked.end(), [dialog](const wxWeakRef<wxDialog>& d) { return d == dialog; });
        if (dialog && dialog->IsModal() && (how == DialogClosing::End || !askedBefore))
            open.emplace_back(dialog);
    }
    for (wxWeakRef<wxDialog>& dialog : open) {
        if (!dialog)
            continue;
        if (how == DialogClosing::End) {
            dialog->EndModal(wxID_CANCEL);
            continue;
        }
        asked.push_back(dialog);
        dialog->Close();
    }
    ForEachNativeDialog([](GtkDialog* dialog) {
        if (g_object_get_data(G_OBJECT(dialog), kAskedKey))
            return;
        g_object_set_data(G_OBJECT(dialog), kAskedKey, GINT_TO_POINTER(1));
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    });
    return !AnyModalDialogOpen();
}
