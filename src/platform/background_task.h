#pragma once

#include <functional>
#include <memory>

namespace platform {

// Work that may wait on the network or a child process, done on a thread of its own so
// the windows keep answering. What it has to tell, and its end, come back on the GUI
// thread (the default GLib main context, which the toolkit's loops run), in order.
//
// Dropping the object (destroying it) before the end means that nothing more is called
// on the GUI thread; the thread finishes its work on its own and goes. The work must
// therefore only use what it holds itself.
class BackgroundTask {
public:
    // Hands a function to the GUI thread; callable from the work.
    using Post = std::function<void(std::function<void()>)>;
    using Work = std::function<void(const Post& post)>;

    // Starts `work` at once; `done` runs on the GUI thread after everything it posted.
    BackgroundTask(Work work, std::function<void()> done);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // From the start until `done` has run.
    bool Running() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace platform
