/*
 * Keeps one run's log file open and records the first write that fails. Open sweeps old logs out
 * of the logs folder, then creates the new file named from the clock. Every write path uses the
 * same FILE and sends a failure to NoteWriteFailure, which keeps only the first failure until the
 * next Open. TakeWriteError hands that message out once, WriteFailure keeps it, and Path outlives
 * Close. The sweep reads stamps back with FindRunLogStamp and ParseLocalFileStamp in the form
 * RunLogFileName writes them.
 */
#include "run/run_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string RunLogFolder(const std::string& repository)
{
    return repository + "/.tessellor/logs";
}

std::string RunLogFileName(std::chrono::system_clock::time_point when)
{
    return "backup-log-" + LocalFileStamp(when);
}

std::string FindRunLogStamp(const std::string& path)
{
    // Static, so the extended regex is compiled once. Group 1 holds eight digits, a dash and six
    // digits: "x/backup-log-" followed by such digits yields just those fifteen characters.
    static const std::regex pattern("[[:alpha:]]+-log-([0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9])",
                                    std::regex::extended);
    std::smatch match;
    if (!std::regex_search(path, match, pattern))
        return std::string();
    return match[1].str();
}

void RemoveOldRunLogs(const std::string& folder, std::time_t now)
{
    std::error_code error;
    // A folder that cannot be listed leaves every file in place.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return;
    const std::string prefix = folder + "/";
    // An iteration error ends the sweep, and files not yet reached stay.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return;
        std::error_code statusError;
        // The entry's own type is used, not a link target's, so a link to a folder is treated as a
        // file and never entered. An entry whose type cannot be read is left alone.
        if (it->symlink_status(statusError).type() == fs::file_type::directory || statusError)
            continue;
        const std::string path = it->path().string();
        // For folder "/r/.tessellor/logs", the file "/r/.tessellor/logs/x/backup-log-..." is
        // searched as "x/backup-log-...".
        const std::string below = path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
        const std::string stamp = FindRunLogStamp(below);
        std::time_t written;
        if (stamp.empty() || !ParseLocalFileStamp(stamp, &written))
            continue;
        // With 864000 seconds, a log stamped 864001 seconds before `now` is deleted, and one
        // stamped exactly 864000 seconds before stays.
        if (now - written > kRunLogRetentionSeconds)
            ::unlink(path.c_str());  // a log that cannot go stays; nothing to report
    }
}

std::string OperationErrorHeader(const std::string& timeOfDay, const std::string& repository,
                                 const std::string& operation)
{
    return "[" + timeOfDay + "] " + repository + " " + operation + " operation returned an error:\n";
}

RunLog::RunLog(WallClock clock) : m_clock(std::move(clock)) {}

RunLog::~RunLog()
{
    Close();
}

bool RunLog::Open(const std::string& repository, std::string* message)
{
    const std::string folder = RunLogFolder(repository);
    // That folder alone: ".tessellor" belongs to the engine, which makes it at init.
    ::mkdir(folder.c_str(), 0777);

    const auto now = m_clock();
    // The sweep and the new file name use the same clock reading.
    RemoveOldRunLogs(folder, std::chrono::system_clock::to_time_t(now));

    Close();
    m_path = folder + "/" + RunLogFileName(now);
    // The failure state is reset for each file, so a failure from the previous run is not reported
    // again.
    m_writeFailed = false;
    m_writeError.clear();
    m_writeFailure.clear();
    // Not inherited by the engine children started while the file is open. The log names
    // the user's files: readable by the owner only, also when an older file is reused.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        m_file = ::fdopen(fd, "w");
        // The descriptor is closed here because no FILE took it over.
        if (!m_file)
            ::close(fd);
        else
            // A talkative engine's lines go out in large writes; Flush hands them over at
            // least once a second.
            std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
    }
    if (!m_file) {
        if (message)
            *message = "Failed to open log file " + m_path;
        return false;
    }
    return true;
}

void RunLog::WriteLine(std::string_view line)
{
    if (!m_file)
        return;
    // The line feed is written on its own, so the string_view needs no copy. A short write of
    // either part is noted as a failure.
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size() || std::fputc('\n', m_file) == EOF)
        NoteWriteFailure();
}

void RunLog::WriteErrorBlock(const std::string& repository, const std::string& operation, const std::string& errorText)
{
    if (!m_file)
        return;
    const std::string block = OperationErrorHeader(LocalTimeOfDay(m_clock()), repository, operation) + errorText + "\n";
    if (std::fwrite(block.data(), 1, block.size(), m_file) != block.size())
        NoteWriteFailure();
    // Error blocks and notes are flushed at once, not left for the periodic Flush.
    Flush();
}

void RunLog::WriteNote(const std::string& repository, const std::string& text)
{
    if (!m_file)
        return;
    const std::string line = "[" + LocalTimeOfDay(m_clock()) + "] " + repository + " " + text + "\n";
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size())
        NoteWriteFailure();
    Flush();
}

void RunLog::Flush()
{
    if (m_file && std::fflush(m_file) != 0)
        NoteWriteFailure();
}

void RunLog::Close()
{
    if (!m_file)
        return;
    // fclose also writes out buffered lines, so its failure is treated as a write failure. The
    // pointer is cleared either way.
    if (std::fclose(m_file) != 0)
        NoteWriteFailure();
    m_file = nullptr;
}

void RunLog::NoteWriteFailure()
{
    // Only the first failure is recorded, with errno from the failing call as the reason.
    if (m_writeFailed)
        return;
    m_writeFailed = true;
    m_writeError = "Failed to write to log file " + m_path + ": " + std::strerror(errno);
    m_writeFailure = m_writeError;
}

std::string RunLog::TakeWriteError()
{
    std::string error;
    // Swapping empties m_writeError, so the message is handed out once while m_writeFailure keeps
    // it.
    error.swap(m_writeError);
    return error;
}
