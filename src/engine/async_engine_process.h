#pragma once

#include "engine/engine_output_drain.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {
class ChildProcess;
}

// An engine child that runs while the GUI goes on: started from an argument vector
// (never a shell) in the folder it is given, standard output and standard error on
// non-blocking pipes, standard input on /dev/null; it inherits the environment.
//
// The end of the child is reported on the GUI thread: a GLib timeout on the default main
// context (the one that wxGTK's event loop, its modal loops and its Yield run) polls the
// child every 100 ms and, once it has exited, calls the end handler with the exit code
// (128 + the signal number when a signal ended it). Polling instead of a SIGCHLD-based
// child watch keeps this independent of whoever else installs a SIGCHLD handler in the
// process (the toolkit does so for its own launches).
//
// The owner reads the pipes itself, from a timer, through OutputReader()/ErrorReader()
// and DrainEngineOutput with one LineAssembler per pipe; the output that the child wrote
// before exiting is still in the pipes when the end handler runs, so the handler drains
// once more before it looks at the result. The handler is called at most once and never
// after the object is gone; it may destroy the object (and start the next one), since
// nothing of the object is touched after the call.
//
// The main window's backup -> check -> prune chain builds on this: one object per
// operation, the operation's kind captured in the end handler, StopJob calling
// Interrupt(), and the next operation started from inside the handler.
//
// Destroying the object while the child still runs neither waits for it nor kills it
// (call Interrupt() or Kill() first when it should stop); the child is reaped in the
// background when it exits, and no handler is called.
class AsyncEngineProcess {
public:
    using EndHandler = std::function<void(int exitCode)>;

    explicit AsyncEngineProcess(EndHandler onEnded);
    ~AsyncEngineProcess();
    AsyncEngineProcess(const AsyncEngineProcess&) = delete;
    AsyncEngineProcess& operator=(const AsyncEngineProcess&) = delete;

    // Starts the child (an EngineCommand's Argv() and Folder()). False, with the reason in
    // `error`, when it could not enter the folder or be executed; no end handler is
    // called then. One start per object.
    bool Start(const std::vector<std::string>& argv, const std::string& folder, std::string* error = nullptr);

    // True from a successful Start until the end has been noticed.
    bool Running() const;
    // The child's process id, or -1 when it was not started.
    pid_t Pid() const;

    // Sends SIGINT to the child only (not to its own children). The engine winds down
    // and exits; the end handler reports that as usual.
    bool Interrupt();
    bool Kill();

    // Pipe readers for DrainEngineOutput; valid as long as this object.
    EnginePipeReader OutputReader();
    EnginePipeReader ErrorReader();

    platform::ChildProcess& Child() { return *m_child; }

private:
    static int OnPoll(void* self);

    EndHandler m_onEnded;
    std::unique_ptr<platform::ChildProcess> m_child;
    unsigned m_watch = 0;  // GLib source id of the poll, 0 when none
};
