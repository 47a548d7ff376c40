#pragma once

// What a person sees of a window's layout and what a screen reader hears of it, for the
// tests of the windows. Layout tests also run with GDK_DPI_SCALE=2 (the LARGE_TEXT ctest
// entries), where text twice the usual size must still fit.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <string>

namespace testsupport {

// The name the window's accessible object announces.
inline std::string AccessibleName(wxWindow* window)
{
    if (!window || !window->GetHandle())
        return {};
    const char* name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(window->GetHandle())));
    return name ? name : "";
}

inline std::string Describe(wxWindow* window)
{
    const wxString label = window->GetLabel();
    return wxString(window->GetClassInfo()->GetClassName()).utf8_string() + " \"" + label.utf8_string() + "\" (" +
           AccessibleName(window) + ")";
}

// Every shown control under `top` is at least as large as its content needs (a label
// smaller than its text is cut off) and lies inside its parent, except in scrolled
// areas. Labels that cut long texts on purpose (ellipsized) are left out.
inline void ExpectNothingClipped(wxWindow* top)
{
    for (wxWindow* child : top->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        const bool ellipsized = dynamic_cast<wxStaticText*>(child) &&
                                child->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END);
        if (!ellipsized && child->GetChildren().empty()) {
            const wxSize size = child->GetSize();
            const wxSize best = child->GetBestSize();
            // A field's text scrolls inside it: its best width is a default, not its text's.
            if (!dynamic_cast<wxTextCtrl*>(child)) {
                EXPECT_GE(size.x, best.x) << Describe(child) << " is narrower than its content";
            }
            EXPECT_GE(size.y, best.y) << Describe(child) << " is lower than its content";
        }
        // Scrolled areas may be larger than what they show; a frame's bars lie outside its
        // client area.
        if (!dynamic_cast<wxScrolledWindow*>(top) && !dynamic_cast<wxStatusBar*>(child)) {
            const wxRect inside(top->GetClientSize());
            EXPECT_TRUE(inside.Contains(child->GetRect())) << Describe(child) << " at " << child->GetRect().x << ","
                                                           << child->GetRect().y << " " << child->GetSize().x << "x"
                                                           << child->GetSize().y << " lies outside "
                                                           << Describe(top);
        }
        ExpectNothingClipped(child);
    }
}

}  // namespace testsupport
