#pragma once

#include <functional>
#include <map>
#include <string>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GObject GObject;
typedef struct _GVariant GVariant;

namespace platform {

// Notices through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), each with a "Show" action. Calls never wait for the service: without
// one, or with one that does not answer, a notice is simply not seen (the caller keeps
// its own record, such as a log row). Lives on the GUI thread.
class DesktopNotifier {
public:
    // `show` gets the tag of the notice whose "Show" the user chose (or which was
    // clicked).
    explicit DesktopNotifier(std::function<void(const std::string& tag)> show);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Puts up a notice; one with the same tag as a notice still on screen replaces it,
    // so a job has at most one.
    void Notify(const std::string& tag, const std::string& summary, const std::string& body);

    // The name the notices go out under, and their icon.
    static constexpr char kApplicationName[] = "MERIDOX";
    static constexpr char kIconName[] = "meridox";

private:
    static void OnNotifyReply(GObject* source, GAsyncResult* result, void* data);
    static void OnSignal(GDBusConnection* bus, const char* sender, const char* path, const char* interface,
                         const char* signal, GVariant* parameters, void* self);

    std::function<void(const std::string&)> m_show;
    GDBusConnection* m_bus = nullptr;
    GCancellable* m_cancellable = nullptr;
    unsigned m_subscription = 0;
    std::map<unsigned, std::string> m_tags;  // notice id -> tag, while on screen
};

}  // namespace platform
