#pragma once

// Finding the modal dialog that is up and pressing its buttons, from a timer while the
// dialog's own loop runs.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <ostream>
#include <vector>

// Failure messages show texts as text rather than as arrays of characters.
inline void PrintTo(const wxString& text, std::ostream* out)
{
    *out << '"' << text.utf8_str() << '"';
}

namespace accounttest {

// The shown modal dialog of type T; null while there is none.
template <typename T>
T* ModalDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<T*>(window); dialog && dialog->IsModal() && dialog->IsShown())
            return dialog;
    return nullptr;
}

// What a click on the button does: the toolkit's button event, from the button itself,
// so the dialog's own handling (EndModal, the standard OK identifier) decides.
inline bool Click(wxWindow* dialog, int id)
{
    auto* button = dynamic_cast<wxButton*>(dialog ? dialog->FindWindow(id) : nullptr);
    if (!button || !button->IsEnabled())
        return false;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    return true;
}

// After a test step failed to happen: ends every modal dialog so the test cannot block.
inline void EndAllModalDialogs()
{
    std::vector<wxDialog*> open;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
            open.push_back(dialog);
    for (wxDialog* dialog : open)
        dialog->EndModal(wxID_CANCEL);
}

}  // namespace accounttest
