/*
 * Starts a program with fork and execvp, with its standard input on /dev/null and its output and
 * error on two non-blocking pipes, then reads, signals and reaps it. Start learns through a third
 * pipe whether the child failed to enter the folder or to run the program, so that failure comes
 * back from Start rather than as an exit code. RunAndCapture drives one child to its end and
 * collects both streams; SplitLines cuts collected bytes into lines.
 */
#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// The size asked for the output pipe only; the error pipe keeps the system's default.
constexpr int kOutputPipeBytes = 1 << 20;

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    CloseFd(m_out);
    CloseFd(m_err);
    // A child still running is left alone; reap it if it has finished so no zombie stays.
    if (m_pid > 0 && !m_exited) {
        int status = 0;
        ::waitpid(m_pid, &status, WNOHANG);
    }
}

// Gives the exit code as a shell reports it: the child's own status when it exited, 128 plus the
// signal number when a signal ended it (SIGKILL, 9, gives 137), and -1 otherwise.
int ChildProcess::DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& folder, std::string* error)
{
    m_startFailure = StartFailure::None;
    // chdir could not be given a path with a NUL byte whole, so such a folder counts as one that
    // does not exist.
    if (folder.find('\0') != std::string::npos) {
        m_startFailure = StartFailure::Folder;
        if (error)
            *error = std::strerror(ENOENT);
        return false;
    }
    if (argv.empty()) {
        if (error)
            *error = "no program given";
        return false;
    }
    // All three pipes are close-on-exec. A successful execvp therefore closes the child's end of
    // `report`, and the parent's read on it sees end of file.
    int out[2], err[2], report[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(out[0]), ::close(out[1]);
        if (error)
            *error = std::strerror(saved);
        return false;
    }
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(out[0]), ::close(out[1]), ::close(err[0]), ::close(err[1]);
        if (error)
            *error = std::strerror(saved);
        return false;
    }
    // A larger output pipe lets a child that prints fast go on writing while the reader
    // is off the processor, instead of waiting for it at every 64 KiB. The system may
    // refuse (a limit on pipe memory): the default size then serves.
    ::fcntl(out[0], F_SETPIPE_SZ, kOutputPipeBytes);

    // The argument array is built before fork so the child allocates nothing, and it ends with the
    // null that execvp needs.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // What the child reports through `report` when it cannot go on: the step and errno.
    struct Report {
        int step;  // 1 the folder, 2 the program
        int code;
    };
    // An empty folder leaves the child in the parent's current folder.
    const char* workingFolder = folder.empty() ? nullptr : folder.c_str();

    pid_t pid = ::fork();
    if (pid == 0) {
        // In the child only async-signal-safe calls until exec.
        if (workingFolder && ::chdir(workingFolder) != 0) {
            const Report failed{1, errno};
            ssize_t ignored = ::write(report[1], &failed, sizeof failed);
            (void)ignored;
            ::_exit(127);
        }
        // dup2 clears close-on-exec on the copies, so only descriptors 1 and 2 carry the pipes
        // past exec. If /dev/null cannot be opened, descriptor 0 stays as inherited.
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The parent may ignore or block SIGINT; the engine must see it as usual.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGINT, &dfl, nullptr);
        ::sigaction(SIGPIPE, &dfl, nullptr);
        // The signal mask survives both fork and exec, so it is emptied here.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvp(args[0], args.data());
        const Report failed{2, errno};
        ssize_t ignored = ::write(report[1], &failed, sizeof failed);
        (void)ignored;
        ::_exit(127);
    }
    // errno is saved at once, before the closes below can change it.
    const int forkErrno = errno;
    ::close(out[1]);
    ::close(err[1]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(out[0]), ::close(err[0]), ::close(report[0]);
        if (error)
            *error = std::strerror(forkErrno);
        return false;
    }

    // The read blocks until the child writes a Report or its end closes on exec. A full Report
    // means the start failed; anything shorter means the program runs. For example, a missing
    // program makes the child write {2, ENOENT}, and Start gives "prog: No such file or
    // directory".
    Report failed{0, 0};
    ssize_t n;
    do
        n = ::read(report[0], &failed, sizeof failed);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof failed)) {
        // The child has already called _exit(127); waiting for it here reaps it.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out[0]), ::close(err[0]);
        m_startFailure = failed.step == 1 ? StartFailure::Folder : StartFailure::Program;
        if (error)
            *error = (failed.step == 1 ? folder : argv[0]) + ": " + std::strerror(failed.code);
        return false;
    }

    // The parent keeps only the read ends. Non-blocking reads let ReadAvailable return at once
    // when nothing is waiting.
    m_pid = pid;
    m_out = out[0];
    m_err = err[0];
    ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_err, F_SETFL, ::fcntl(m_err, F_GETFL) | O_NONBLOCK);
    return true;
}

bool ChildProcess::HasData(Stream stream) const
{
    const int fd = Fd(stream);
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    // A zero timeout only looks. POLLHUP and POLLERR count too, so that the next read either gets
    // bytes or ends the stream.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

void ChildProcess::CloseStream(Stream stream)
{
    if (stream == Stream::Output) {
        CloseFd(m_out);
        m_outEnded = true;
    } else {
        CloseFd(m_err);
        m_errEnded = true;
    }
}

// Appends at most `max` bytes in one read and returns how many. A read of zero (the child closed
// its end) or an error other than EAGAIN closes the stream; EAGAIN only means nothing is there
// yet.
size_t ChildProcess::ReadAvailable(Stream stream, std::string& out, size_t max)
{
    const int fd = Fd(stream);
    if (fd < 0 || max == 0)
        return 0;
    const size_t old = out.size();
    out.resize(old + max);
    ssize_t n;
    do
        n = ::read(fd, &out[old], max);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        out.resize(old);
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            CloseStream(stream);
        return 0;
    }
    out.resize(old + static_cast<size_t>(n));
    return static_cast<size_t>(n);
}

// Signals go only to a child that was started and not yet reaped, since after reaping its pid may
// belong to another process.
bool ChildProcess::Interrupt()
{
    return m_pid > 0 && !m_exited && ::kill(m_pid, SIGINT) == 0;
}

bool ChildProcess::Kill()
{
    return m_pid > 0 && !m_exited && ::kill(m_pid, SIGKILL) == 0;
}

// Does not block. Once the child is reaped, the decoded code is kept, and later calls return it
// without calling waitpid again.
bool ChildProcess::TryWait(int* exitCode)
{
    if (!m_exited && m_pid > 0) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exited = true;
            m_exitCode = DecodeStatus(status);
        }
    }
    if (m_exited && exitCode)
        *exitCode = m_exitCode;
    return m_exited;
}

// Blocks until the child ends, retrying when a signal interrupts waitpid; any other failure of
// waitpid gives -1.
int ChildProcess::Wait()
{
    if (!m_exited && m_pid > 0) {
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(m_pid, &status, 0);
        while (r < 0 && errno == EINTR);
        m_exited = true;
        m_exitCode = r == m_pid ? DecodeStatus(status) : -1;
    }
    return m_exitCode;
}

// Reads until both streams have ended. With `idle`, poll waits at most 50 ms and reaping is polled
// every 20 ms, so idle keeps running; without it, poll and Wait block.
CapturedRun RunAndCapture(const std::vector<std::string>& argv, const std::string& folder,
                          const std::function<void()>& idle)
{
    CapturedRun run;
    ChildProcess child;
    if (!child.Start(argv, folder, &run.startError)) {
        run.startFailure = child.StartFailed();
        return run;
    }
    using S = ChildProcess::Stream;
    while (!child.AtEnd(S::Output) || !child.AtEnd(S::Error)) {
        pollfd fds[2] = {{child.Fd(S::Output), POLLIN, 0}, {child.Fd(S::Error), POLLIN, 0}};
        ::poll(fds, 2, idle ? 50 : -1);
        // Each pass drains both pipes in 64 KiB reads until a read returns 0, meaning nothing is
        // there now or the stream ended.
        while (child.ReadAvailable(S::Output, run.output, 65536) > 0) {
        }
        while (child.ReadAvailable(S::Error, run.error, 65536) > 0) {
        }
        if (idle)
            idle();
    }
    if (idle) {
        while (!child.TryWait(nullptr)) {
            idle();
            ::usleep(20000);
        }
    }
    run.exitCode = child.Wait();
    return run;
}

// True only for a non-empty path without NUL that names a directory the process may enter.
bool IsUsableWorkingFolder(const std::string& folder)
{
    if (folder.empty() || folder.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(folder.c_str(), X_OK) == 0;
}

// Splits on "\n" only, so a "\r" stays at the end of its line. A last line without a newline is
// kept. For example, "a\n\nb\n" gives {"a", "b"}, or {"a", "", "b"} with keepBlankLines.
std::vector<std::string> SplitLines(const std::string& bytes, bool keepBlankLines)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos)
            nl = bytes.size();
        if (nl > start || keepBlankLines)
            lines.push_back(bytes.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace platform
