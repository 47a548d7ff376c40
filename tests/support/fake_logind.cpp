/*
 * Runs a private D-Bus daemon and a fake login manager on it for tests. PrivateBus forks
 * dbus-daemon with a config written into its own folder and reads the address the daemon prints.
 * FakeLogind connects to that address on its own thread and GMainContext, claims
 * org.freedesktop.login1, and answers Inhibit with a pipe descriptor whose read end it keeps; it
 * can also broadcast PrepareForSleep. Tests read the recorded locks under a mutex, and IsReleased
 * polls a kept read end to see whether the holder closed its copy. PumpUntil turns the default
 * main context until a condition holds or a deadline passes.
 */
#include "support/fake_logind.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Only Inhibit and PrepareForSleep are declared. Calls to any other method name receive
// UnknownMethod from OnMethodCall.
constexpr char kIntrospection[] =
    "<node>"
    " <interface name='org.freedesktop.login1.Manager'>"
    "  <method name='Inhibit'>"
    "   <arg type='s' name='what' direction='in'/>"
    "   <arg type='s' name='who' direction='in'/>"
    "   <arg type='s' name='why' direction='in'/>"
    "   <arg type='s' name='mode' direction='in'/>"
    "   <arg type='h' name='pipe_fd' direction='out'/>"
    "  </method>"
    "  <signal name='PrepareForSleep'><arg type='b' name='start'/></signal>"
    " </interface>"
    "</node>";

// This takes ownership of error and frees it. A null error yields "unknown error".
std::string TakeError(GError* error)
{
    std::string text = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

}  // namespace

PrivateBus::PrivateBus()
{
    // The config defines a session bus listening on a socket in m_folder. It allows any send,
    // eavesdropping and ownership of any name, so the fake can claim the login1 name.
    const std::string config = m_folder / "bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:dir=" +
                  m_folder.Path() +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");

    int out[2];
    // The child dup2s the write end onto stdout, and dup2 clears close-on-exec on the new
    // descriptor. As a result only stdout carries the pipe into dbus-daemon.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_error = std::strerror(errno);
        return;
    }
    const std::string configOption = "--config-file=" + config;
    // "--print-address=1" sends the address to descriptor 1, which is the pipe. If exec fails, the
    // child leaves with _exit(127).
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], 1);
        ::execlp("dbus-daemon", "dbus-daemon", configOption.c_str(), "--nofork", "--print-address=1",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent closes its write end before anything else, so a read returns 0 once the daemon
    // exits instead of hanging.
    if (m_pid < 0) {
        m_error = std::strerror(errno);
        ::close(out[0]);
        return;
    }

    // The daemon prints its address once it listens.
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The pipe is read in 100 ms polls until a newline arrives or 20 s pass. A read of 0 or an
    // error ends the loop early, leaving m_error set and m_address empty.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(out[0]);
    const size_t newline = text.find('\n');
    if (newline == std::string::npos) {
        m_error = "dbus-daemon printed no address";
        return;
    }
    m_address = text.substr(0, newline);
}

PrivateBus::~PrivateBus()
{
    // SIGTERM is followed by a blocking waitpid, so the daemon is reaped before the bus folder
    // goes away. A failed fork (m_pid < 0) skips this.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

FakeLogind::FakeLogind(const std::string& busAddress)
{
    // The constructor waits up to 20 s for Run to set m_ready or m_stop, and returns after the
    // deadline even if neither is set.
    m_thread = std::thread([this, busAddress] { Run(busAddress); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!m_ready && !m_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FakeLogind::~FakeLogind()
{
    // The flag is set before the wakeup, so a blocking iteration in Run returns and the loop sees
    // m_stop. The join comes before closing the read ends because OnMethodCall appends to
    // m_readEnds on that thread.
    m_stop = true;
    if (GMainContext* context = m_context.load())
        g_main_context_wakeup(context);
    m_thread.join();
    for (int fd : m_readEnds)
        ::close(fd);
}

void FakeLogind::Run(const std::string& busAddress)
{
    // A private context is pushed as thread default so the connection and the registered object
    // dispatch their callbacks on this thread.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    m_context = context;

    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    m_bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    unsigned registration = 0;
    if (m_bus && node) {
        static const GDBusInterfaceVTable vtable = {&FakeLogind::OnMethodCall, nullptr, nullptr, {}};
        // The object is registered at /org/freedesktop/login1 with this as user data, which
        // OnMethodCall casts back.
        registration = g_dbus_connection_register_object(m_bus, "/org/freedesktop/login1", node->interfaces[0],
                                                         &vtable, this, nullptr, &error);
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
            // A RequestName result of 1 means the connection became the primary owner. Readiness
            // needs that and a successful registration.
            m_ready = registration != 0 && result == 1;
        }
    }
    if (error)
        g_printerr("fake logind: %s\n", TakeError(error).c_str());
    // When setup failed, the loop below is skipped and cleanup runs at once, which also ends the
    // constructor's wait.
    if (!m_ready)
        m_stop = true;

    while (!m_stop)
        g_main_context_iteration(context, TRUE);

    if (m_bus) {
        if (registration)
            g_dbus_connection_unregister_object(m_bus, registration);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
    if (node)
        g_dbus_node_info_unref(node);
    // Replies still queued for this context die with it.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    m_context = nullptr;
    g_main_context_unref(context);
}

// This runs on the Run thread, while tests read m_locks and m_readEnds from theirs, hence the
// mutex.
void FakeLogind::OnMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, void* data)
{
    auto* self = static_cast<FakeLogind*>(data);
    if (std::strcmp(method, "Inhibit") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    if (self->m_refuse) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "Permission denied");
        return;
    }
    const char *what, *who, *why, *mode;
    // The &s format borrows pointers into parameters, so they are valid only during this call.
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_locks.push_back({what, who, why, mode});
        self->m_readEnds.push_back(ends[0]);
    }
    // The caller receives the write end as handle 0, the first descriptor in the list, and the
    // fake keeps the read end. When the holder closes its copy, the read end reports hang-up.
    GUnixFDList* fds = g_unix_fd_list_new();
    g_unix_fd_list_append(fds, ends[1], nullptr);  // a duplicate, closed with the list
    ::close(ends[1]);
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
    g_object_unref(fds);
}

std::vector<FakeLogind::Lock> FakeLogind::Locks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_locks;
}

size_t FakeLogind::LockCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_locks.size();
}

// An unknown index reports not released. poll with a zero timeout never blocks.
bool FakeLogind::IsReleased(size_t index) const
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index >= m_readEnds.size())
            return false;
        fd = m_readEnds[index];
    }
    // Nothing is ever written, so the read end turns readable or hung up only at the end.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
}

void FakeLogind::EmitPrepareForSleep(bool start)
{
    GError* error = nullptr;
    // A null destination broadcasts the signal, and the flush makes sure it is sent before this
    // returns.
    if (!g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", g_variant_new("(b)", start), &error))
        ADD_FAILURE() << "PrepareForSleep: " << TakeError(error);
    g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
}

// Each pass runs every pending event of the global default main context, then sleeps 2 ms. After
// the deadline the condition is checked once more, so a success at the last moment still counts.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // A short poll interval, not a wait for the event itself: the deadline decides.
        g_usleep(2000);
    }
    return true;
}

}  // namespace testsupport
