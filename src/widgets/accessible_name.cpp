#include "widgets/accessible_name.h"

#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

void SetAccessibleName(wxWindow* window, const wxString& name)
{
#ifdef __WXGTK__
    if (!window || !window->GetHandle())
        return;
    if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(window->GetHandle())))
        atk_object_set_name(accessible, name.utf8_str());
#else
    (void)window;
    (void)name;
#endif
}
