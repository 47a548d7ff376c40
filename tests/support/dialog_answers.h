#pragma once

// Answers every modal wx dialog instead of the user while it lives, and notes what each one
// asked: "caption: message" for a message box, the title for any other dialog. The hook
// sees the dialog before its modal loop starts, so nothing is shown and nothing can block
// an unattended run. (Native GTK boxes raised outside wx go to MessageBoxAnswerer.)
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class DialogAnswers : public wxModalDialogHook {
public:
    // The answer is the dialog's return code, as if the user had pressed that button.
    using Answer = std::function<int(wxDialog*)>;

    explicit DialogAnswers(Answer answer = [](wxDialog*) { return static_cast<int>(wxID_OK); })
        : m_answer(std::move(answer))
    {
        Register();
    }
    ~DialogAnswers() override { Unregister(); }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            messages.push_back((box->GetCaption() + ": " + box->GetMessage()).utf8_string());
        else
            messages.push_back(dialog->GetTitle().utf8_string());
        return m_answer(dialog);
    }
    void Exit(wxDialog*) override {}

    // What was asked, oldest first, in UTF-8.
    std::vector<std::string> messages;

private:
    Answer m_answer;
};

}  // namespace testsupport
