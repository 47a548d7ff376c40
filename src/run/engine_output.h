#pragma once

#include "core/local_time.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class RunLog;

// What reading a backup, check or prune engine's output does to the main window, given
// as hooks so that this stays free of widgets. Texts are UTF-8.
struct EngineOutputHooks {
    // A row of the log view: its time text ("HH:MM:SS.mmm") and message.
    std::function<void(const std::string& time, const std::string& message)> addRow;
    // The status bar's SetStatusMessage.
    std::function<void(const std::string& text)> setStatusMessage;
    // The status bar's SetTransferProgress: rate and remaining time, fraction 0..1.
    std::function<void(const std::string& text, double fraction)> setTransferProgress;
    // A PACK_END line: one more file packed. Optional.
    std::function<void()> filePacked;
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
// The reader of the engine child (EngineChild) calls HandleOutputLine and HandleErrorLine
// on its thread; the hooks collect what the window is to be told, which the GUI thread
// then picks up in batches. LaunchBackup clears the error text, the revision and (for a
// new child) nothing else; the outcome reads ErrorText() and LastRevision() once the child
// has ended.
class EngineOutput {
public:
    explicit EngineOutput(EngineOutputHooks hooks, WallClock clock = SystemWallClock());

    // Where engine log lines are copied; none (or a closed one) skips the copy.
    void SetRunLog(RunLog* runLog) { m_runLog = runLog; }

    // Hands the run log's lines to the system when a second has passed since the last
    // time (and at once with `now` set so), and shows a failure to write them as a row.
    void FlushRunLog(bool now = false);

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
    std::string ArrivalTime() const;

    EngineOutputHooks m_hooks;
    WallClock m_clock;
    RunLog* m_runLog = nullptr;
    std::string m_errorText;
    int m_lastRevision = 0;
    std::chrono::steady_clock::time_point m_lastFlush{};
};
