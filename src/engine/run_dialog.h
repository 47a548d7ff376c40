#pragma once

#include "core/engine_command.h"
#include "engine/line_assembler.h"

#include <functional>
#include <memory>
#include <string>
#include <wx/dialog.h>
#include <wx/timer.h>

class AsyncEngineProcess;
class wxGauge;
class wxStaticText;

// Called once per complete, non-empty line of the engine's standard output or standard
// error (nothing tells them apart), on the GUI thread, with the caller's context pointer,
// the line without its newline, and the status text, which the callback may overwrite to
// have it shown. Returns the fraction of the work done, 0 to 1; any other value means the
// fraction cannot be told (the progress bar pulses).
using EngineLineCallback = float (*)(void* context, const wxString& line, wxString& status);

// The same for a caller that needs the bytes the engine printed rather than their text
// (file names in a listing, which need not be UTF-8): the line is handed over undecoded.
using EngineByteLineCallback = float (*)(void* context, const std::string& line, wxString& status);

// The modal dialog that runs one engine command: it starts the engine on construction,
// polls its output once a second, hands every line to the callback, shows the progress
// and the latest status, and ends when the engine exits (wxID_OK only for exit code 0,
// wxID_CANCEL otherwise). Cancel and the close box interrupt the engine (SIGINT to it
// alone) and the dialog stays until the engine has exited; when the engine could not be
// started, the dialog says so and Cancel closes it. Show it only with ShowModal, once;
// RunEngineCommandInDialog does all of that.
class RunDialog : public wxDialog {
public:
    RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command, EngineLineCallback callback,
              void* context);
    RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command, EngineByteLineCallback callback,
              void* context);
    ~RunDialog() override;

    // What the dialog shows, for callers and tests.
    wxString CommandText() const { return m_commandLabel; }
    wxString StatusText() const { return m_statusLabel; }
    int GaugeValue() const;
    bool GaugePulsing() const { return m_pulsing; }
    // The engine's process id, or -1 once it has ended or when it failed to start.
    long ProcessId() const;

private:
    using LineHandler = std::function<float(const std::string& line, wxString& status)>;
    RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command, LineHandler handler);

    void OnTimer(wxTimerEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void RequestCancel();
    void OnProcessEnded(int exitCode);
    void FinishRun(int exitCode);
    void DrainStep();
    void SetCommandLabel(const wxString& text);

    wxStaticText* m_commandText = nullptr;
    wxStaticText* m_statusText = nullptr;
    wxGauge* m_gauge = nullptr;
    wxTimer m_timer;
    LineHandler m_handler;
    LineAssembler m_outputBuffer;
    LineAssembler m_errorBuffer;
    std::unique_ptr<AsyncEngineProcess> m_process;
    long m_processId = -1;

    wxString m_commandLabel;
    wxString m_statusLabel;
    bool m_pulsing = false;
    bool m_draining = false;
    bool m_endPending = false;
    int m_pendingExitCode = -1;
};
