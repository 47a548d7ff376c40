#pragma once

#include <wx/app.h>

#include <memory>

namespace platform {
class BackgroundTask;
class LoopStallMeter;
class SingleInstance;
}
struct EngineProbe;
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
    // The desktop hands the application a URL: it is noted in the log view and the
    // window comes to the front.
    void OpenURL(const wxString& url);
    // The session ends (SIGTERM or SIGHUP, as at logout): a running backup is stopped
    // cleanly and the application quits, without asking.
    void EndOfSession();

    TSMainWindow* MainWindow() const { return m_mainWindow; }

    // The process's exit code when start-up ends it: 0 when that is the expected end
    // (another copy runs, the user cancelled the sign-in), 1 for a failure.
    static int StartupExitCode();

private:
    wxString URLArgument() const;
    // The engine's version probe runs while the window is up; a missing engine is
    // reported when the answer comes, and ends the application.
    void ProbeEngineLater();
    void EngineProbed(const EngineProbe& probe);

    TSMainWindow* m_mainWindow = nullptr;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<platform::BackgroundTask> m_engineProbe;
    std::unique_ptr<platform::LoopStallMeter> m_stallMeter;
    unsigned m_signalSources[2] = {0, 0};
};

wxDECLARE_APP(TessellorApp);
