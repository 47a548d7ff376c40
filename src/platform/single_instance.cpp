/*
 * Keeps one copy per user with an exclusive flock on a lock file, and passes requests from later
 * copies to the holder over a Unix stream socket beside it. Acquire takes the lock and then
 * listens; SignalRunningCopy is what a copy that lost sends; WatchRequests hooks the listening
 * socket into GLib's default main context, which calls HandlePendingRequests to read and dispatch
 * each one-line request. The socket file is removed only by the copy that listened on it.
 */
#include "platform/single_instance.h"

#include "platform/file_util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// One request per connection, one line: "show", or "url " and the URL.
constexpr char kShowRequest[] = "show";
constexpr char kURLRequest[] = "url ";
// Caps a request including its newline: SignalRunningCopy refuses longer ones and
// HandlePendingRequests stops reading there.
constexpr size_t kMaxRequest = 8192;

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, so a path as long as sun_path is refused rather
    // than cut.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

SingleInstance::SingleInstance(std::string folder)
    : m_folder(std::move(folder)), m_socketPath(m_folder + "/instance.sock")
{
}

SingleInstance::~SingleInstance()
{
    if (m_watch)
        g_source_remove(m_watch);
    // Only the copy that bound the socket unlinks it, so a copy that lost the lock never deletes
    // the running copy's socket; closing the lock descriptor releases the flock.
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::string SingleInstance::DefaultFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/meridox";
    return "/tmp/meridox-" + std::to_string(::getuid());
}

bool SingleInstance::Acquire(std::string* error)
{
    // Failures to create the folder or open the lock file return true, so the program still runs,
    // without the single-copy check.
    if (!MakeFolders(m_folder, error))
        return true;
    const std::string lockPath = m_folder + "/instance.lock";
    m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        if (error)
            *error = lockPath + ": " + std::strerror(errno);
        return true;
    }
    // LOCK_NB makes a lock held by another process fail at once instead of waiting for it.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }

    // We hold the lock, so a socket file left here belongs to a copy that died.
    ::unlink(m_socketPath.c_str());
    sockaddr_un addr;
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // A socket that cannot be set up still leaves this copy running with the lock; m_listenFd
    // stays -1, and WatchRequests and HandlePendingRequests then do nothing.
    if (m_listenFd < 0 || !FillAddress(m_socketPath, addr) ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 4) != 0) {
        if (error)
            *error = m_socketPath + ": " + std::strerror(errno);
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
    }
    return true;
}

bool SingleInstance::SignalRunningCopy(const std::string& url) const
{
    std::string request = url.empty() ? std::string(kShowRequest) : kURLRequest + url;
    if (request.size() >= kMaxRequest || request.find('\n') != std::string::npos)
        return false;
    request += '\n';
    sockaddr_un addr;
    if (!FillAddress(m_socketPath, addr))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // MSG_NOSIGNAL keeps a peer that closed its end from raising SIGPIPE here; a partial send
    // counts as failure.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    ::close(fd);
    return ok;
}

void SingleInstance::WatchRequests(std::function<void()> onShow, std::function<void(const std::string&)> onURL)
{
    // The callbacks are stored before the early return, so a second call replaces them without
    // adding a second watch.
    m_onShow = std::move(onShow);
    m_onURL = std::move(onURL);
    if (m_listenFd < 0 || m_watch)
        return;
    m_watch = g_unix_fd_add(m_listenFd, G_IO_IN,
                            [](gint fd, GIOCondition condition, gpointer self) -> gboolean {
                                return OnReadable(fd, condition, self);
                            },
                            this);
}

int SingleInstance::OnReadable(int, unsigned, void* self)
{
    static_cast<SingleInstance*>(self)->HandlePendingRequests();
    // G_SOURCE_CONTINUE keeps the watch installed for later requests.
    return G_SOURCE_CONTINUE;
}

void SingleInstance::HandlePendingRequests()
{
    if (m_listenFd < 0)
        return;
    for (;;) {
        // The listening socket is non-blocking, so accept4 fails once no connection waits and the
        // loop ends; each pass serves one connection.
        int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // A request is one line; anything else is ignored.
        timeval timeout{0, 200000};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string request;
        char buffer[1024];
        ssize_t n;
        // Reading stops at a newline, at kMaxRequest bytes, at the peer's close or when a recv
        // waits past the 200 ms timeout, so a silent client cannot hold the loop for long.
        while (request.size() < kMaxRequest && request.find('\n') == std::string::npos &&
               (n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
            request.append(buffer, static_cast<size_t>(n));
        ::close(client);
        const size_t end = request.find('\n');
        // A request with no newline, such as one cut off at the limit, is dropped.
        if (end == std::string::npos)
            continue;
        request.resize(end);
        // Bytes after the first newline are ignored; for "url x", the prefix test matches and the
        // text after the four-character "url " prefix, "x", goes to onURL. Unknown requests and
        // those without a callback are dropped.
        if (request == kShowRequest && m_onShow)
            m_onShow();
        else if (request.rfind(kURLRequest, 0) == 0 && m_onURL)
            m_onURL(request.substr(sizeof kURLRequest - 1));
    }
}

}  // namespace platform
