#pragma once

#include "core/local_time.h"
#include "engine/line_assembler.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class RunLog;

namespace platform {
class ChildProcess;
}

// What reading a backup, check or prune engine's output does to the main window, given
// as hooks so that this stays free of widgets. Texts are UTF-8.
struct EngineOutputHooks {
    // A row of the log view: its time text ("HH:MM:SS.mmm") and message.
    std::function<void(const std::string& time, const std::string& message)> addRow;
    // The status bar's SetStatusMessage.
    std::function<void(const std::string& text)> setStatusMessage;
    // The status bar's SetTransferProgress: rate and remaining time, fraction 0..1.
    std::function<void(const std::string& text, double fraction)> setTransferProgress;
};

// How much one timer tick may read.
struct EngineReadLimits {
    // A tick keeps reading while less than this has passed, so an engine that prints
    // faster than its lines can be handled cannot hold the GUI thread for good; what is
    // left waits in the pipe (and slows the engine down) until the next tick. Each pipe
    // gets one block per tick in any case, so standard error is never starved.
    std::chrono::milliseconds budget{400};
    // Bytes taken per read.
    size_t blockSize = 65536;
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

// Turns the engine's output lines into log view rows, status bar updates, the run log
// file's lines, the collected error text and the revision a backup created.
//
// Standard output lines in the engine's log line format are parsed: failures (levels
// ERROR, FATAL, ASSERT) are collected as "LEVEL message\n" in the error text, the whole
// line goes to the run log file, UPLOAD_PROGRESS moves the progress (and is not shown),
// BACKUP_END gives the revision, SNAPSHOT_DOWNLOAD_LATEST, BACKUP_START, PACK_END and
// BACKUP_INDEXING become the status text, and every other one is shown with the engine's
// own time. Other standard output lines, and every standard error line, are shown as
// they are with their arrival time; they never count as errors and never reach the run
// log file.
//
// Wiring in the main window (it owns one EngineOutput and one RunLog for its life):
//
//   m_engineOutput = std::make_unique<EngineOutput>(EngineOutputHooks{
//       [this](const std::string& t, const std::string& m) { /* add the row (t, m) to the log view */ },
//       [this](const std::string& s) { m_statusBar->SetStatusMessage(wxString::FromUTF8(s)); },
//       [this](const std::string& t, double f) { m_statusBar->SetTransferProgress(wxString::FromUTF8(t), f); }});
//   m_engineOutput->SetRunLog(&m_runLog);
//
//   ReadEngineOutput():  if (m_process) { m_engineOutput->Read(m_process->Child()); /* view limit */ }
//   OnOperationEnded():  m_engineOutput->ReadRemaining(m_process->Child()) for the last read.
//   LaunchBackup():      SetLastRevision(0); ClearErrorText(); ClearOutputBuffer(); ClearErrorBuffer().
//   RunCheck/RunPrune(): ClearErrorText(); ClearOutputBuffer() (the error buffer stays).
//   The outcome:         ErrorText(), SetErrorText("program exited with status code N"), LastRevision().
class EngineOutput {
public:
    explicit EngineOutput(EngineOutputHooks hooks, WallClock clock = SystemWallClock());

    // Where engine log lines are copied; none (or a closed one) skips the copy.
    void SetRunLog(RunLog* runLog) { m_runLog = runLog; }

    // ReadEngineOutput, called on every tick of the main window's timer: reads what the
    // child's pipes hold now, standard output first, then standard error, in blocks, and
    // handles every line they complete. An unfinished line waits for the next call. Then
    // the run log's lines are handed to the system, and a failure to write them shows as
    // a row. (The caller applies the log view's size limit afterwards.)
    void Read(platform::ChildProcess& child, const EngineReadLimits& limits = {});
    // The same, once the child has ended, until both pipes are empty, whatever it takes.
    // A last line without a newline is not shown.
    void ReadRemaining(platform::ChildProcess& child, size_t blockSize = 65536);

    // Forget the unfinished line of a pipe (an operation is launched).
    void ClearOutputBuffer() { m_outputLines.Clear(); }
    void ClearErrorBuffer() { m_errorLines.Clear(); }

    // One complete line (without its newline) of standard output or standard error.
    void HandleOutputLine(const std::string& line);
    void HandleErrorLine(const std::string& line);

    // The failures collected since the last clear, one "LEVEL message\n" each.
    const std::string& ErrorText() const { return m_errorText; }
    void SetErrorText(std::string text) { m_errorText = std::move(text); }
    void ClearErrorText() { m_errorText.clear(); }

    // The revision named by the last "revision N completed" of a BACKUP_END line.
    int LastRevision() const { return m_lastRevision; }
    void SetLastRevision(int revision) { m_lastRevision = revision; }

private:
    enum class Stop { AtDeadline, WhenDry };
    void ReadPipes(platform::ChildProcess& child, size_t blockSize, Stop stop,
                   const std::function<std::chrono::steady_clock::time_point()>& clock,
                   std::chrono::steady_clock::time_point deadline);
    std::string ArrivalTime() const;

    EngineOutputHooks m_hooks;
    WallClock m_clock;
    RunLog* m_runLog = nullptr;
    std::string m_errorText;
    int m_lastRevision = 0;
    // Only a newline ends a line; an empty line is a line too.
    LineAssembler m_outputLines{LineAssembler::BlankLines::Keep};
    LineAssembler m_errorLines{LineAssembler::BlankLines::Keep};
    std::string m_block;
};
