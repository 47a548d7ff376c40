#pragma once

#include "core/local_time.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// The run log file: one file per backup run in the repository's ".tessellor/logs"
// folder, named "backup-log-YYYYMMDD-HHMMSS" after the local time it was opened. It takes
// the engine's log lines of the backup and of the check or prune that may follow, plus a
// block for every operation that ended with errors. Files older than ten days go when
// the next run of the same repository opens its file.

inline constexpr std::time_t kRunLogRetentionSeconds = 864000;

// "<repository>/.tessellor/logs".
std::string RunLogFolder(const std::string& repository);
// "backup-log-" and the local time stamp "%Y%m%d-%H%M%S".
std::string RunLogFileName(std::chrono::system_clock::time_point when);

// The time stamp of a run-log-like name: a word of letters, "-log-", then
// "YYYYMMDD-HHMMSS" (as the POSIX pattern "[[:alpha:]]+-log-([0-9]{8}-[0-9]{6})" finds it,
// anywhere in the text). Empty when there is none.
std::string FindRunLogStamp(const std::string& path);

// Deletes every file below `folder` (hidden ones and those in subfolders too) whose path
// below the folder carries a run log stamp more than kRunLogRetentionSeconds before
// `now`. Files without such a stamp, with one that is not a real local time, or that
// cannot be deleted, stay. Only the path below the folder is looked at: a
// repository that happens to be named like a log must not make every log look old.
// Symbolic links are not followed into other folders.
void RemoveOldRunLogs(const std::string& folder, std::time_t now);

// "[HH:MM:SS] <repository> <operation> operation returned an error:\n": the header of an
// error block, also used by the error window.
std::string OperationErrorHeader(const std::string& timeOfDay, const std::string& repository,
                                 const std::string& operation);

// The main window holds one RunLog: LaunchBackup calls Open (passing a failure's message
// to AppendLog), EngineOutput writes the lines, OnOperationEnded writes the error block
// of a failed operation and calls Close when the chain is over, and the report reads
// Path().
class RunLog {
public:
    explicit RunLog(WallClock clock = SystemWallClock());
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Starts the run log of a backup of `repository`: creates the logs folder when it is
    // missing, removes old logs, closes a file still open and creates (or empties) the
    // new file. False when the file cannot be opened, with "Failed to open log file
    // <path>" in `message` for the log view; the run then goes on without a file.
    bool Open(const std::string& repository, std::string* message);

    bool IsOpen() const { return m_file != nullptr; }
    // The file opened last; kept after Close, so the report reads the run that just ended.
    const std::string& Path() const { return m_path; }

    // Appends the bytes and a line feed. Does nothing while no file is open.
    void WriteLine(std::string_view line);
    // The block of an operation that ended with errors: the header, the error text (one
    // "LEVEL message\n" per error) and an empty line.
    void WriteErrorBlock(const std::string& repository, const std::string& operation, const std::string& errorText);

    // A line of the application's own: "[HH:MM:SS] <repository> <text>".
    void WriteNote(const std::string& repository, const std::string& text);

    // Hands what was written to the system, so a crash loses at most one tick's lines.
    void Flush();
    void Close();

    // The first write failure since the file was opened ("Failed to write to log file
    // <path>: <reason>"), once; empty otherwise. A full disk is reported, not repeated.
    std::string TakeWriteError();
    // The same failure, kept until the next Open: the file is not whole.
    const std::string& WriteFailure() const { return m_writeFailure; }

private:
    void NoteWriteFailure();

    WallClock m_clock;
    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_writeFailed = false;
    std::string m_writeError;
    std::string m_writeFailure;
};
