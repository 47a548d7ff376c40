#pragma once

// A fresh profile with a shown top-level frame, the owner that the dialogs and windows
// under test belong to, as the main window is in the application.
#include "support/test_env.h"

#include <wx/frame.h>

namespace testsupport {

class OwnerFrameProfile : public FreshProfile {
protected:
    void SetUp() override
    {
        FreshProfile::SetUp();
        m_frame = new wxFrame(nullptr, wxID_ANY, "owner");
        m_frame->Show();
    }
    void TearDown() override
    {
        m_frame->Destroy();
        FreshProfile::TearDown();
    }

    wxFrame* m_frame = nullptr;
};

}  // namespace testsupport
