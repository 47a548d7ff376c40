#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// A child process started from an argument vector (never through a shell), with its
// standard output and standard error on non-blocking pipes and standard input on
// /dev/null. It inherits the environment. It works in the folder it is given: the child
// changes to it after the fork, so the process's own working folder never moves and two
// children prepared at the same time cannot take each other's folder.
class ChildProcess {
public:
    enum class Stream { Output, Error };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Why a start failed.
    enum class StartFailure { None, Folder, Program };

    // Starts argv[0] (looked up in PATH when it has no slash) in `folder` (the process's
    // working folder when empty). False, with errno's text in `error`, when the child
    // could not enter the folder or could not execute the program; StartFailed() tells
    // which.
    bool Start(const std::vector<std::string>& argv, const std::string& folder = {}, std::string* error = nullptr);
    StartFailure StartFailed() const { return m_startFailure; }

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    int Fd(Stream stream) const { return stream == Stream::Output ? m_out : m_err; }

    // True when a read of the stream would not block (data or end of file pending).
    bool HasData(Stream stream) const;

    // Appends at most `max` bytes that are available now; returns how many were read,
    // 0 when nothing is available or the stream has reached its end.
    size_t ReadAvailable(Stream stream, std::string& out, size_t max);

    // True once the stream has reached its end (the child closed it).
    bool AtEnd(Stream stream) const { return stream == Stream::Output ? m_outEnded : m_errEnded; }

    // Sends SIGINT to this process only, not to its children.
    bool Interrupt();
    bool Kill();

    // Non-blocking: true once the child has exited, with its exit code (128 + the signal
    // number when a signal ended it).
    bool TryWait(int* exitCode);
    int Wait();

    bool Exited() const { return m_exited; }
    int ExitCode() const { return m_exitCode; }

    static int DecodeStatus(int status);

private:
    void CloseStream(Stream stream);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_outEnded = false;
    bool m_errEnded = false;
    bool m_exited = false;
    int m_exitCode = -1;
    StartFailure m_startFailure = StartFailure::None;
};

struct CapturedRun {
    int exitCode = -1;  // -1 when the program could not be started
    std::string output;
    std::string error;
    std::string startError;
    ChildProcess::StartFailure startFailure = ChildProcess::StartFailure::None;
};

// Runs a program in `folder` (see ChildProcess::Start) to its end and collects both
// streams. `idle`, when given, is called about every 50 ms while waiting (a GUI passes
// something that keeps its timers alive).
CapturedRun RunAndCapture(const std::vector<std::string>& argv, const std::string& folder = {},
                          const std::function<void()>& idle = {});

// True when `folder` can be a child's working folder: a directory that can be entered.
// An empty path, or one with a NUL inside (which would silently name another folder),
// never can.
bool IsUsableWorkingFolder(const std::string& folder);

// Splits bytes at newlines; a final fragment without newline counts as a line. Blank
// lines are kept out unless `keepBlankLines` is set.
std::vector<std::string> SplitLines(const std::string& bytes, bool keepBlankLines = false);

}  // namespace platform
