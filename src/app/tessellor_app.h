#pragma once

#include <wx/app.h>

#include <memory>

namespace platform {
class SingleInstance;
}
class TSMainWindow;

class TessellorApp : public wxApp {
public:
    TessellorApp();
    ~TessellorApp() override;

    bool OnInit() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;

    // The desktop asks the running copy to show itself.
    void Reopen();
    // The desktop hands the application a URL: it is only noted in the log view.
    void OpenURL(const wxString& url);

    TSMainWindow* MainWindow() const { return m_mainWindow; }

    // The process's exit code when start-up ends it: 0 when that is the expected end
    // (another copy runs, the user cancelled the sign-in), 1 for a failure.
    static int StartupExitCode();

private:
    wxString URLArgument() const;

    TSMainWindow* m_mainWindow = nullptr;
    std::unique_ptr<platform::SingleInstance> m_instance;
};

wxDECLARE_APP(TessellorApp);
