#pragma once

#include "core/engine_command.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <wx/dialog.h>
#include <wx/timer.h>

class EngineChild;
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

// For a caller that keeps its status itself (a count of entries seen): asked for the text
// only when the dialog is about to show it, a few times a second, so that no line has to
// build a text nobody sees. An empty text leaves the shown one.
using EngineStatusCallback = wxString (*)(void* context);

// The modal dialog that runs one engine command: it starts the engine on construction,
// reads its output as it comes (on a thread of its own, see EngineChild), hands every
// line to the callback on the GUI thread in batches, shows the progress and the latest
// status, and ends when the engine exits (wxID_OK only for exit code 0, wxID_CANCEL
// otherwise). What it shows is brought up to date at most four times a second; the bar
// pulses when the last line's fraction cannot be told or no line came for a second.
// Cancel and the close box interrupt the engine (SIGINT to it alone) and the dialog stays
// until the engine has exited; when the engine could not be started, the dialog says so
// and Cancel closes it. Show it only with ShowModal, once; RunEngineCommandInDialog does
// all of that.
class RunDialog : public wxDialog {
public:
    RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command, EngineLineCallback callback,
              void* context);
    RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command, EngineByteLineCallback callback,
              void* context, EngineStatusCallback statusOf = nullptr);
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
    using StatusHandler = std::function<wxString()>;
    RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command, LineHandler handler,
              StatusHandler statusOf);

    // Lines the reader thread has cut and the GUI thread has not handled yet, each ended by
    // a newline (lines never hold one). Blank lines are left out.
    struct Backlog {
        std::mutex lock;
        std::string lines;
    };

    void Deliver();
    // Hands lines of the batch to the handler until it is done (true) or `until` (false).
    bool HandleLines(std::chrono::steady_clock::time_point until);
    void ShowProgress();
    void OnRefreshTimer(wxTimerEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void RequestCancel();
    void OnEnded(int exitCode);
    void FinishRun(int exitCode);
    void SetCommandLabel(const wxString& text);

    wxStaticText* m_commandText = nullptr;
    wxStaticText* m_statusText = nullptr;
    wxGauge* m_gauge = nullptr;
    wxTimer m_refreshTimer;
    LineHandler m_handler;
    StatusHandler m_statusOf;
    Backlog m_backlog;
    std::string m_batch;  // the lines being handled, taken from the backlog
    size_t m_batchAt = 0;  // where the next one starts
    std::string m_line;
    std::unique_ptr<EngineChild> m_child;  // after the backlog: its reader thread uses it

    // Since the progress was last shown: whether lines came, the last one's fraction and
    // the status the callbacks left.
    bool m_linesSinceShown = false;
    float m_progress = -1.0f;
    wxString m_status;
    std::chrono::steady_clock::time_point m_lastShown{};
    std::chrono::steady_clock::time_point m_lastLine{};

    wxString m_commandLabel;
    wxString m_statusLabel;
    bool m_pulsing = false;
    bool m_delivering = false;
    unsigned m_continuation = 0;  // the idle source that delivers the rest of the batch
    bool m_endPending = false;
    int m_pendingExitCode = -1;
};
