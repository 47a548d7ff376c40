#pragma once

#include "platform/child_process.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// An engine child whose output is read as it arrives, on a thread of its own, so the
// engine never waits on a full pipe for the window (unless the owner asks for that with
// `backlogFull`) and the window never waits on the engine. The thread splits both pipes into lines (a line cut across reads comes out
// once, whole; a line is capped as LineAssembler caps it) and hands each to the line
// handlers right there, off the GUI thread. What the lines produced is then picked up on
// the GUI thread (the default GLib main context, which the toolkit's loops run) through
// `deliver`, at most once every `batchInterval`, and `ended` comes last, once, with the
// exit code (128 + the signal number when a signal ended it).
//
// The line handlers and `idle` run on the reader thread, one at a time; `deliver` and
// `ended` on the GUI thread. The owner keeps whatever they share behind a lock of its
// own. Nothing is polled: the thread sleeps in poll(2) until the engine writes or ends.
//
// Destroying the object while the child runs neither waits for it nor kills it: no
// handler is called any more, and the thread reads what the child still writes, reaps it
// when it ends and goes.
class EngineChild {
public:
    struct Handlers {
        // Reader thread: a complete line of standard output or standard error, as bytes,
        // without its newline. Blank lines come too.
        std::function<void(const std::string& line)> outputLine;
        std::function<void(const std::string& line)> errorLine;
        // Reader thread: after each read and once the output has ended (a run log flushes
        // what it holds here when it is time to).
        std::function<void()> idle;
        // Reader thread, before each read: true while the owner holds as much of what the
        // lines produced as it wants to (what it has not handed to the GUI yet). The
        // thread then reads nothing more, so the engine waits on a full pipe instead of
        // the owner's memory growing, until the owner calls ResumeReading.
        std::function<bool()> backlogFull;
        // GUI thread: lines were handled since the last call.
        std::function<void()> deliver;
        // GUI thread, once, after the last `deliver`: the child has ended.
        std::function<void(int exitCode)> ended;
    };

    explicit EngineChild(Handlers handlers, std::chrono::milliseconds batchInterval = std::chrono::milliseconds(33));
    ~EngineChild();
    EngineChild(const EngineChild&) = delete;
    EngineChild& operator=(const EngineChild&) = delete;

    // Starts the child in `folder` (see platform::ChildProcess::Start). False, with the
    // reason in `error`, when it could not enter the folder or be executed; nothing is
    // called then. One start per object.
    bool Start(const std::vector<std::string>& argv, const std::string& folder, std::string* error = nullptr);
    platform::ChildProcess::StartFailure StartFailed() const;

    // From a successful Start until `ended` has been called.
    bool Running() const;
    pid_t Pid() const;

    // The owner has taken (some of) its backlog: a reader held by `backlogFull` looks again.
    void ResumeReading();

    // SIGINT (SIGKILL) to the child alone, while it has not been reaped.
    bool Interrupt();
    bool Kill();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
