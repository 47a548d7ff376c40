#include "engine/run_dialog.h"

#include "engine/async_engine_process.h"
#include "engine/engine_output_drain.h"
#include "engine/engine_text.h"
#include "widgets/scalable_layout.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr int kGaugeRange = 1000;
constexpr int kTickMilliseconds = 1000;
constexpr int kWrapWidth = 380;

}  // namespace

RunDialog::RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command,
                     EngineLineCallback callback, void* context)
    : RunDialog(parent, title, command, [callback, context](const std::string& line, wxString& status) {
          return callback ? callback(context, wxString::FromUTF8(EngineBytesToText(line)), status) : -1.0f;
      })
{
}

RunDialog::RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command,
                     EngineByteLineCallback callback, void* context)
    : RunDialog(parent, title, command, [callback, context](const std::string& line, wxString& status) {
          return callback ? callback(context, line, status) : -1.0f;
      })
{
}

RunDialog::RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command, LineHandler handler)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_timer(this), m_handler(std::move(handler))
{
    auto* box = new wxBoxSizer(wxVERTICAL);

    // Labels are set with SetLabelText: an '&' in a path is text, not a mnemonic.
    // Sizes are lower bounds: larger text makes the dialog larger, never cuts text off.
    m_commandText = new wxStaticText(this, wxID_ANY, wxString());
    box->Add(m_commandText, 0, wxALL, 10);
    // Made as high as a line of text before it has one, so it does not jump later.
    m_statusText = new wxStaticText(this, wxID_ANY, " ", wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    SetMinimumSize(m_statusText, wxSize(kWrapWidth, 25));
    box->Add(m_statusText, 0, wxALIGN_CENTER_HORIZONTAL);
    m_gauge = new wxGauge(this, wxID_ANY, kGaugeRange, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    box->Add(m_gauge, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    box->Add(cancel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    SetSizer(box);
    SetCommandLabel("Running: tessellor " + wxString::FromUTF8(command.ArgumentText()));
    FitAtLeast(this, wxSize(400, 200));
    CentreOnParent();

    cancel->Bind(wxEVT_BUTTON, &RunDialog::OnCancel, this);
    Bind(wxEVT_CLOSE_WINDOW, &RunDialog::OnClose, this);
    Bind(wxEVT_TIMER, &RunDialog::OnTimer, this, m_timer.GetId());

    m_process = std::make_unique<AsyncEngineProcess>([this](int exitCode) { OnProcessEnded(exitCode); });
    if (m_process->Start(command.Argv(), command.Folder())) {
        m_processId = m_process->Pid();
        m_timer.Start(kTickMilliseconds);
    } else {
        m_process.reset();
        SetCommandLabel(wxString::Format("Failed to start the Tessellor command: %d", -1));
    }
}

RunDialog::~RunDialog()
{
    m_timer.Stop();
}

int RunDialog::GaugeValue() const
{
    return m_gauge->GetValue();
}

long RunDialog::ProcessId() const
{
    return m_process ? m_processId : -1;
}

void RunDialog::SetCommandLabel(const wxString& text)
{
    m_commandLabel = text;
    m_commandText->SetLabelText(text);
    m_commandText->Wrap(kWrapWidth);
    SetMinimumSize(m_commandText, wxSize(kWrapWidth, 50));
    Layout();
}

void RunDialog::OnTimer(wxTimerEvent&)
{
    DrainStep();
}

void RunDialog::DrainStep()
{
    // A callback that lets events through could bring a tick or the end of the
    // process in the middle of a step; the step is not re-entered.
    if (!m_process || m_draining)
        return;
    m_draining = true;
    wxString status;
    const float progress = DrainEngineOutput(
        m_process->OutputReader(), m_outputBuffer, m_process->ErrorReader(), m_errorBuffer,
        [this, &status](const std::string& line) { return m_handler(line, status); });
    m_draining = false;

    if (const auto position = GaugePositionFor(progress, kGaugeRange)) {
        m_gauge->SetValue(*position);
        m_pulsing = false;
    } else {
        m_gauge->Pulse();
        m_pulsing = true;
    }
    if (!status.empty()) {
        m_statusLabel = status;
        m_statusText->SetLabelText(status);
    }
    if (m_endPending) {
        m_endPending = false;
        FinishRun(m_pendingExitCode);
    }
}

void RunDialog::OnCancel(wxCommandEvent&)
{
    RequestCancel();
}

void RunDialog::OnClose(wxCloseEvent& event)
{
    RequestCancel();
    if (event.CanVeto()) {
        event.Veto();
        return;
    }
    if (m_process) {
        // The window goes away whatever happens (the application is ending): the
        // engine has been interrupted, leave it to wind down on its own.
        m_timer.Stop();
        m_process.reset();
        if (IsModal())
            EndModal(wxID_CANCEL);
    }
}

void RunDialog::RequestCancel()
{
    if (m_process) {
        // The engine winds down and exits; the dialog closes through OnProcessEnded.
        m_process->Interrupt();
        return;
    }
    if (IsModal())
        EndModal(wxID_CANCEL);
}

void RunDialog::OnProcessEnded(int exitCode)
{
    if (m_draining) {
        m_endPending = true;
        m_pendingExitCode = exitCode;
        return;
    }
    FinishRun(exitCode);
}

void RunDialog::FinishRun(int exitCode)
{
    // What the engine printed before it exited is still in the pipes.
    DrainStep();
    m_timer.Stop();
    m_process.reset();
    const int result = exitCode == 0 ? wxID_OK : wxID_CANCEL;
    if (IsModal())
        EndModal(result);
    else
        // Ended before the modal loop began: end it as soon as it runs.
        CallAfter([this, result] {
            if (IsModal())
                EndModal(result);
        });
}
