#pragma once

#include <functional>
#include <string>

namespace platform {

// One running copy per user. The first copy holds a lock file and listens on a local
// socket in the user's runtime folder; a later copy finds the lock taken, asks the first
// one over the socket to show itself, and then ends.
class SingleInstance {
public:
    // The folder of the lock and socket: $XDG_RUNTIME_DIR/meridox, else /tmp/meridox-<uid>.
    explicit SingleInstance(std::string folder = DefaultFolder());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    static std::string DefaultFolder();

    // True when this process is now the only copy. False when another copy holds the
    // lock; `error` is set only when the check itself failed (then running is allowed).
    bool Acquire(std::string* error = nullptr);

    // Asks the running copy to come to the front, or to take a URL the desktop handed to
    // this copy. True when it was reached.
    bool SignalRunningCopy(const std::string& url = {}) const;

    // Calls `onShow` or `onURL` on the thread of GLib's default main context (the GUI
    // thread under GTK) whenever another copy asks. Needs a successful Acquire.
    void WatchRequests(std::function<void()> onShow, std::function<void(const std::string&)> onURL = {});

    // Handles requests that are waiting now; for callers without a GLib main loop.
    void HandlePendingRequests();

    const std::string& SocketPath() const { return m_socketPath; }

private:
    static int OnReadable(int fd, unsigned condition, void* self);

    std::string m_folder;
    std::string m_socketPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
    unsigned m_watch = 0;
    std::function<void()> m_onShow;
    std::function<void(const std::string&)> m_onURL;
};

}  // namespace platform
