#include "engine/run_dialog.h"

#include "engine/engine_child.h"
#include "engine/engine_text.h"
#include "engine/progress_gauge.h"
#include "widgets/scalable_layout.h"

#include <glib.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGaugeRange = 1000;
constexpr int kWrapWidth = 380;
// What the dialog shows is brought up to date at most this often: a listing of a million
// entries would otherwise spend its time drawing counts nobody can read.
constexpr auto kShowInterval = std::chrono::milliseconds(250);
// Without a complete line for this long, the bar pulses.
constexpr auto kQuietBeforePulse = std::chrono::milliseconds(1000);
// Lines read ahead of the GUI thread: beyond this the reader stops reading and the engine
// waits, so memory stays small however far the window falls behind.
constexpr size_t kBacklogBytes = 4 << 20;
// Lines are handled for at most this long at a time; then the loop has its turn.
constexpr auto kSliceTime = std::chrono::milliseconds(10);

}  // namespace

RunDialog::RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command,
                     EngineLineCallback callback, void* context)
    : RunDialog(
          parent, title, command,
          [callback, context](const std::string& line, wxString& status) {
              return callback ? callback(context, wxString::FromUTF8(EngineBytesToText(line)), status) : -1.0f;
          },
          {})
{
}

RunDialog::RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command,
                     EngineByteLineCallback callback, void* context, EngineStatusCallback statusOf)
    : RunDialog(
          parent, title, command,
          [callback, context](const std::string& line, wxString& status) {
              return callback ? callback(context, line, status) : -1.0f;
          },
          statusOf ? StatusHandler([statusOf, context] { return statusOf(context); }) : StatusHandler())
{
}

RunDialog::RunDialog(wxWindow* parent, const wxString& title, const EngineCommand& command, LineHandler handler,
                     StatusHandler statusOf)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_refreshTimer(this), m_handler(std::move(handler)), m_statusOf(std::move(statusOf))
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
    Bind(wxEVT_TIMER, &RunDialog::OnRefreshTimer, this, m_refreshTimer.GetId());

    EngineChild::Handlers handlers;
    const auto take = [this](const std::string& line) {
        if (line.empty())
            return;
        std::lock_guard<std::mutex> lock(m_backlog.lock);
        m_backlog.lines.append(line);
        m_backlog.lines.push_back('\n');
    };
    handlers.outputLine = take;
    handlers.errorLine = take;
    handlers.backlogFull = [this] {
        std::lock_guard<std::mutex> lock(m_backlog.lock);
        return m_backlog.lines.size() >= kBacklogBytes;
    };
    handlers.deliver = [this] { Deliver(); };
    handlers.ended = [this](int exitCode) { OnEnded(exitCode); };
    m_child = std::make_unique<EngineChild>(std::move(handlers));
    if (m_child->Start(command.Argv(), command.Folder())) {
        m_lastLine = Clock::now();
        m_refreshTimer.Start(static_cast<int>(kShowInterval.count()));
    } else {
        m_child.reset();
        SetCommandLabel(wxString::Format("Failed to start the Tessellor command: %d", -1));
    }
}

RunDialog::~RunDialog()
{
    m_refreshTimer.Stop();
    if (m_continuation != 0)
        g_source_remove(m_continuation);
    // No handler runs once the child object is gone; an engine still running is left to
    // wind down on its own.
    m_child.reset();
}

int RunDialog::GaugeValue() const
{
    return m_gauge->GetValue();
}

long RunDialog::ProcessId() const
{
    return m_child && m_child->Running() ? static_cast<long>(m_child->Pid()) : -1;
}

void RunDialog::SetCommandLabel(const wxString& text)
{
    m_commandLabel = text;
    m_commandText->SetLabelText(text);
    m_commandText->Wrap(kWrapWidth);
    SetMinimumSize(m_commandText, wxSize(kWrapWidth, 50));
    Layout();
}

void RunDialog::Deliver()
{
    // A callback that lets events through could bring another delivery or the end of the
    // engine in the middle of this one: they are done when this one is.
    if (m_delivering)
        return;
    m_delivering = true;
    const Clock::time_point until = Clock::now() + kSliceTime;
    bool timeLeft = true;
    while (timeLeft) {
        if (m_batchAt >= m_batch.size()) {
            m_batch.clear();
            m_batchAt = 0;
            {
                std::lock_guard<std::mutex> lock(m_backlog.lock);
                m_batch.swap(m_backlog.lines);
            }
            if (m_batch.empty())
                break;
            if (m_child)
                m_child->ResumeReading();
        }
        timeLeft = HandleLines(until);
    }
    m_delivering = false;

    if (m_linesSinceShown && Clock::now() - m_lastShown >= kShowInterval)
        ShowProgress();
    if (!timeLeft) {
        // The rest waits until the loop has had its turn: an idle source of the main
        // context runs after input and drawing (a posted wx event would not, as the
        // toolkit handles those that handlers post in the same go).
        if (m_continuation == 0)
            m_continuation = g_idle_add(
                [](gpointer self) -> gboolean {
                    auto* dialog = static_cast<RunDialog*>(self);
                    dialog->m_continuation = 0;
                    dialog->Deliver();
                    return G_SOURCE_REMOVE;
                },
                this);
    } else if (m_endPending) {
        m_endPending = false;
        FinishRun(m_pendingExitCode);
    }
}

bool RunDialog::HandleLines(Clock::time_point until)
{
    bool timeLeft = true;
    for (size_t handled = 0; m_batchAt < m_batch.size(); ++handled) {
        // The clock is looked at every so many lines: lines are short, the clock is not free.
        if (handled % 64 == 63 && Clock::now() >= until) {
            timeLeft = false;
            break;
        }
        const size_t end = m_batch.find('\n', m_batchAt);
        m_line.assign(m_batch, m_batchAt, end - m_batchAt);
        m_batchAt = end + 1;
        m_progress = m_handler(m_line, m_status);
        m_linesSinceShown = true;
    }
    m_lastLine = Clock::now();
    return timeLeft;
}

void RunDialog::ShowProgress()
{
    m_lastShown = Clock::now();
    if (m_linesSinceShown) {
        if (const auto position = GaugePositionFor(m_progress, kGaugeRange)) {
            m_gauge->SetValue(*position);
            m_pulsing = false;
        } else {
            m_gauge->Pulse();
            m_pulsing = true;
        }
    }
    const wxString status = m_statusOf && m_linesSinceShown ? m_statusOf() : m_status;
    m_status.clear();
    m_linesSinceShown = false;
    if (!status.empty() && status != m_statusLabel) {
        m_statusLabel = status;
        m_statusText->SetLabelText(status);
    }
}

void RunDialog::OnRefreshTimer(wxTimerEvent&)
{
    if (m_linesSinceShown) {
        ShowProgress();
    } else if (Clock::now() - m_lastLine >= kQuietBeforePulse) {
        m_gauge->Pulse();
        m_pulsing = true;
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
    if (m_child) {
        // The window goes away whatever happens (the application is ending): the
        // engine has been interrupted, leave it to wind down on its own.
        m_refreshTimer.Stop();
        m_child.reset();
        if (IsModal())
            EndModal(wxID_CANCEL);
    }
}

void RunDialog::RequestCancel()
{
    if (m_child) {
        // The engine winds down and exits; the dialog closes through OnEnded.
        m_child->Interrupt();
        return;
    }
    if (IsModal())
        EndModal(wxID_CANCEL);
}

void RunDialog::OnEnded(int exitCode)
{
    // Lines still to be handled come first.
    if (m_delivering || m_continuation != 0 || m_batchAt < m_batch.size()) {
        m_endPending = true;
        m_pendingExitCode = exitCode;
        return;
    }
    FinishRun(exitCode);
}

void RunDialog::FinishRun(int exitCode)
{
    // Every line has been delivered before the end: what they left is shown once more.
    m_refreshTimer.Stop();
    if (m_linesSinceShown)
        ShowProgress();
    m_child.reset();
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
