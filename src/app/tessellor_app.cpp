#include "app/tessellor_app.h"

#include "account/sign_in.h"
#include "app/startup.h"
#include "core/engine_command.h"
#include "core/settings.h"
#include "mainwindow/main_window.h"
#include "platform/background_task.h"
#include "platform/loop_stall_meter.h"
#include "platform/single_instance.h"

#include <glib-unix.h>
#include <wx/cmdline.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>

namespace {
int g_startupExitCode = 1;
// Names a file that the longest event-loop stall of every second is written to.
constexpr char kStallLogVariable[] = "MERIDOX_BENCH_STALL_LOG";
}

int TessellorApp::StartupExitCode()
{
    return g_startupExitCode;
}

TessellorApp::TessellorApp() = default;
TessellorApp::~TessellorApp() = default;

bool TessellorApp::OnInit()
{
    // Only one copy per user: a second one brings the first to the front and ends.
    const wxString url = URLArgument();
    m_instance = std::make_unique<platform::SingleInstance>();
    if (!m_instance->Acquire()) {
        m_instance->SignalRunningCopy(url.utf8_string());
        g_startupExitCode = 0;
        return false;
    }

    // Toolkit messages must never pop up in front of the user.
    wxLog::EnableLogging(false);

    if (!wxApp::OnInit())
        return false;

    wxImage::AddHandler(new wxPNGHandler);

    if (!SignInAtStartup()) {
        g_startupExitCode = 0;
        return false;
    }

    ApplyProxySetting();

    m_mainWindow = new TSMainWindow(wxString::FromUTF8(kWindowTitle));
    // The tray menu's "&Quit" destroys the window; later requests must not reach it.
    m_mainWindow->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == m_mainWindow)
            m_mainWindow = nullptr;
        event.Skip();
    });
    m_instance->WatchRequests([this] { Reopen(); },
                              [this](const std::string& link) { OpenURL(wxString::FromUTF8(link)); });
    // Logging out ends the session's processes with SIGTERM (SIGHUP for a closed
    // terminal): a backup in progress is stopped cleanly instead of being cut off.
    int index = 0;
    for (int signal : {SIGTERM, SIGHUP})
        m_signalSources[index++] = g_unix_signal_add(signal, [](gpointer app) -> gboolean {
            static_cast<TessellorApp*>(app)->EndOfSession();
            return G_SOURCE_CONTINUE;
        }, this);

    m_mainWindow->AppendLog(wxString::FromUTF8(StartupLogLine()));
    ProbeEngineLater();

    if (GetIntSetting("HideOnStart", 0) == 0)
        m_mainWindow->Show();
    // From here on settings problems reach the user: those met so far (a preferences
    // file kept aside at the first read) come now, after the window.
    SetSettingsMessageHandler([this](const SettingsMessage& message) {
        if (m_mainWindow)
            m_mainWindow->ShowSettingsMessage(message);
        else
            std::fprintf(stderr, "%s\n", message.text.c_str());
    });
    if (!url.empty())
        OpenURL(url);
    // The benchmarks' switch for watching the event loop (bench/app).
    if (const char* stallLog = std::getenv(kStallLogVariable); stallLog && *stallLog)
        m_stallMeter = std::make_unique<platform::LoopStallMeter>(stallLog);
    return true;
}

void TessellorApp::ProbeEngineLater()
{
    // The engine is started once to learn its version; the window does not wait for it.
    auto probe = std::make_shared<EngineProbe>();
    m_engineProbe = std::make_unique<platform::BackgroundTask>(
        [probe](const platform::BackgroundTask::Post&) { *probe = ProbeEngine(); },
        [this, probe] { EngineProbed(*probe); });
}

void TessellorApp::EngineProbed(const EngineProbe& probe)
{
    if (!m_mainWindow)
        return;
    const EngineCheck check = CheckEngineProbe(probe, EngineCommand::Bare().CommandLineText());
    if (check.fatal) {
        wxMessageBox(wxString::FromUTF8(check.fatalText), "Command Line Error", wxOK | wxICON_ERROR);
        // Nothing can be backed up without the engine: the application ends as a
        // failed start does.
        if (m_mainWindow)
            m_mainWindow->Destroy();
        m_mainWindow = nullptr;
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->Exit(1);
        return;
    }
    if (!check.versionNotice.empty()) {
        m_mainWindow->SetStatusMessage(wxString::FromUTF8(check.versionNotice));
        m_mainWindow->AppendLog(wxString::FromUTF8(check.versionNotice));
    }
}

void TessellorApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
    parser.AddParam("url", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

wxString TessellorApp::URLArgument() const
{
    // The desktop starts us with a URL (a link to our scheme) as the only argument.
    for (int i = 1; i < argc; ++i) {
        const wxString arg = argv[i];
        if (!arg.StartsWith("-") && arg.Contains("://"))
            return arg;
    }
    return {};
}

int TessellorApp::OnExit()
{
    m_engineProbe.reset();
    m_stallMeter.reset();
    for (unsigned& source : m_signalSources) {
        if (source != 0)
            g_source_remove(source);
        source = 0;
    }
    SetSettingsMessageHandler({});
    m_instance.reset();
    return wxApp::OnExit();
}

void TessellorApp::Reopen()
{
    if (m_mainWindow)
        m_mainWindow->ShowAndRaise();
}

void TessellorApp::OpenURL(const wxString& url)
{
    if (!m_mainWindow)
        return;
    m_mainWindow->AppendLog("url: " + url);
    m_mainWindow->ShowAndRaise();
}

void TessellorApp::EndOfSession()
{
    if (m_mainWindow)
        m_mainWindow->StopAndQuit();
    else
        ExitMainLoop();
}
