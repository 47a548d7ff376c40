/*
 * Writes a screen-reader name onto the ATK object behind a window's GTK widget, and links a field
 * and its label to each other. SetAccessibleName also names the focusable part inside a scrolled
 * window or an entry combo box, and recurses into a time picker's child windows. On other ports it
 * does nothing.
 */
#include "widgets/accessible_name.h"

#include <wx/stattext.h>
#include <wx/timectrl.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace {

#ifdef __WXGTK__
void NameWidget(GtkWidget* widget, const wxString& name)
{
    // gtk_widget_get_accessible can return null, and then nothing is set. The name is passed as
    // UTF-8.
    if (AtkObject* accessible = gtk_widget_get_accessible(widget))
        atk_object_set_name(accessible, name.utf8_str());
}
#endif

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name)
{
#ifdef __WXGTK__
    // A window without a native handle has no GTK widget to name yet.
    if (!window || !window->GetHandle())
        return;
    GtkWidget* widget = GTK_WIDGET(window->GetHandle());
    NameWidget(widget, name);
    // The view in a scrolled window, the text field of a combo box.
    const bool withEntry = GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget));
    if (GTK_IS_SCROLLED_WINDOW(widget) || withEntry) {
        if (GtkWidget* inside = gtk_bin_get_child(GTK_BIN(widget)))
            NameWidget(inside, name);
    }
    if (dynamic_cast<wxTimePickerCtrl*>(window)) {
        for (wxWindow* part : window->GetChildren())
            SetAccessibleName(part, name);
    }
#else
    (void)window;
    (void)name;
#endif
}

void NameAfterLabel(wxWindow* field, const wxStaticText* label)
{
    // `label` must not be null, as it is read before any check. "&Path: " becomes "Path:" and then
    // "Path".
    wxString name = label->GetLabelText();
    name.Trim(true).Trim(false);
    if (name.EndsWith(":"))
        name.RemoveLast().Trim(true);
    SetAccessibleName(field, name);
#ifdef __WXGTK__
    if (!field || !field->GetHandle() || !label->GetHandle())
        return;
    AtkObject* fieldObject = gtk_widget_get_accessible(GTK_WIDGET(field->GetHandle()));
    AtkObject* labelObject = gtk_widget_get_accessible(GTK_WIDGET(label->GetHandle()));
    if (fieldObject && labelObject) {
        // The relation is added both ways, so a reader can go from the field to its label and
        // back.
        atk_object_add_relationship(fieldObject, ATK_RELATION_LABELLED_BY, labelObject);
        atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, fieldObject);
    }
#endif
}
