// The yardstick of the start-up benchmark: the least a wxWidgets program does to show a
// window of the main window's size (the same toolkit, build and display), and nothing else.
#include <wx/app.h>
#include <wx/frame.h>

namespace {

class BareFrameApp : public wxApp {
public:
    bool OnInit() override
    {
        if (!wxApp::OnInit())
            return false;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Bare wxWidgets frame", wxDefaultPosition, wxSize(640, 600));
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(BareFrameApp);
