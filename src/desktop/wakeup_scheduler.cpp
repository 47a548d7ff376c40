/*
 * Listens for the logind PrepareForSleep signal to arm the RTC wake alarm for the next scheduled
 * backup. Just before a sleep it writes the scheduled time to the alarm; after a resume it records
 * the wake time and calls the wake handler. It holds a "delay" sleep inhibitor between sleeps, so
 * the alarm can be written before the machine goes down, and releases it once written. A failure
 * to set the alarm is described once, either to the handler or kept until one is set. Options can
 * replace the clock, alarm writer, log and probe, and with listen off no bus is opened.
 */
#include "desktop/wakeup_scheduler.h"

#include "desktop/login_item.h"
#include "platform/logind.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gio/gio.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Queries this long after a sleep notice start counting towards "awake after all".
constexpr long long kQuietSeconds = 30;
// Traced: after a sleep notice at 1000, queries from 1031 on are counted, and the 3601st counted
// query takes the machine for awake.
constexpr int kQueriesBeforeAwake = 3600;

std::string Format(const char* format, int a, int b = 0)
{
    char buffer[128];
    // snprintf cuts the line to 127 characters; formats with one %d ignore b.
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

void WriteSystemLog(const std::string& line)
{
    syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

int WriteAttribute(const std::string& path, const std::string& value)
{
    // O_TRUNC with a single write suits a sysfs attribute, which takes its whole value in one
    // write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const ssize_t written = ::write(fd, value.data(), value.size());
    // Returns 0 on success, errno on failure, or EIO for a short write. A failing close counts
    // only when the write itself succeeded.
    int result = written < 0 ? errno : (static_cast<size_t>(written) == value.size() ? 0 : EIO);
    if (::close(fd) != 0 && result == 0)
        result = errno;
    return result;
}

}  // namespace

std::string WakeAlarmRulePath()
{
    // <prefix>/bin/meridox -> <prefix>/share/meridox/udev/<rule>
    std::string prefix = CurrentExecutable();
    // Two components are stripped: "/usr/bin/app" gives "/usr/bin", then "/usr". A path without
    // "/" leaves an empty prefix, so the result starts at "/share".
    for (int i = 0; i < 2; ++i) {
        const size_t slash = prefix.find_last_of('/');
        prefix = slash == std::string::npos ? std::string() : prefix.substr(0, slash);
    }
    return prefix + "/share/meridox/udev/" + kWakeAlarmRuleName;
}

TSWakeupScheduler::WakeAlarmNotice DescribeWakeAlarmFailure(int error, const std::string& alarmPath,
                                                           const std::string& rulePath)
{
    const std::string reason = alarmPath + ": " + std::strerror(error);
    TSWakeupScheduler::WakeAlarmNotice notice;
    notice.statusText = "Backups will not wake this computer";
    // Only permission and read-only errors get the hint to install the udev rule; others give just
    // the reason.
    if (error == EACCES || error == EPERM || error == EROFS)
        notice.logRow = "This computer will not wake up for scheduled backups: MERIDOX may not set its wake-up alarm (" +
                        reason + "). To allow it, an administrator copies " + rulePath +
                        " to /etc/udev/rules.d/ as the README explains.";
    else
        notice.logRow =
            "This computer will not wake up for scheduled backups: its wake-up alarm cannot be set (" + reason + ").";
    return notice;
}

int ProbeRtcWakeAlarm(const std::string& alarmPath)
{
    // Tests writability up front, so the user is told before a sleep has to find it out.
    return ::access(alarmPath.c_str(), W_OK) == 0 ? 0 : errno;
}

int RequestRtcWakeAlarm(int when, const std::string& alarmPath)
{
    // The RTC keeps one alarm and refuses a new one (EBUSY) while one is set, so the old
    // one is cleared first; the newest request is the one that counts.
    if (const int error = WriteAttribute(alarmPath, "0\n"))
        return error;
    return WriteAttribute(alarmPath, std::to_string(when) + "\n");
}

TSWakeupScheduler::TSWakeupScheduler() : TSWakeupScheduler(Options()) {}

TSWakeupScheduler::TSWakeupScheduler(Options options) : m_options(std::move(options))
{
    // Each missing option falls back to the real clock, the RTC alarm, syslog or the RTC probe.
    if (!m_options.clock)
        m_options.clock = [] { return std::time(nullptr); };
    if (!m_options.requestWake)
        m_options.requestWake = [](int when) { return RequestRtcWakeAlarm(when); };
    if (!m_options.systemLog)
        m_options.systemLog = WriteSystemLog;
    if (!m_options.probeWake)
        m_options.probeWake = [] { return ProbeRtcWakeAlarm(); };
    if (!m_options.listen)
        return;

    // Without a bus nothing is ever delayed; that is the intended fallback, not an error.
    m_bus = platform::logind::OpenBus(m_options.busAddress, nullptr);
    if (!m_bus)
        return;
    m_cancellable = g_cancellable_new();
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus, platform::logind::kBusName, platform::logind::kManagerInterface, "PrepareForSleep",
        platform::logind::kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &TSWakeupScheduler::OnPrepareForSleep, this,
        nullptr);
    // The delay is taken at start, so it is already held for the first sleep.
    TakeSleepDelay();
}

TSWakeupScheduler::~TSWakeupScheduler()
{
    if (m_cancellable) {
        // The pending inhibit request is cancelled before the object goes.
        g_cancellable_cancel(m_cancellable);
        g_object_unref(m_cancellable);
    }
    ReleaseSleepDelay();
    if (m_bus) {
        if (m_subscription)
            g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
}

int TSWakeupScheduler::Now() const
{
    const std::time_t now = m_options.clock();
    // A time outside int's range becomes -1.
    return now < 0 || now > INT_MAX ? -1 : static_cast<int>(now);
}

void TSWakeupScheduler::SetNextWakeTime(int seconds)
{
    d_scheduleTime = seconds;
    // Only the first positive schedule probes the alarm; a schedule of 0 never does.
    if (seconds > 0 && !m_wakeAlarmChecked) {
        m_wakeAlarmChecked = true;
        if (const int error = m_options.probeWake())
            TellWakeAlarmFailure(error);
    }
}

void TSWakeupScheduler::SetWakeAlarmHandler(std::function<void(const WakeAlarmNotice&)> handler)
{
    m_wakeAlarmHandler = std::move(handler);
    // A failure reported before any handler was set reaches the handler as soon as it is set.
    if (m_wakeAlarmHandler && m_pendingNotice) {
        const WakeAlarmNotice notice = *m_pendingNotice;
        m_pendingNotice.reset();
        m_wakeAlarmHandler(notice);
    }
}

void TSWakeupScheduler::TellWakeAlarmFailure(int error)
{
    // Told at most once per scheduler, whether from the probe or from a failed write.
    if (m_wakeAlarmTold)
        return;
    m_wakeAlarmTold = true;
    const WakeAlarmNotice notice = DescribeWakeAlarmFailure(error, kRtcWakeAlarmPath, WakeAlarmRulePath());
    if (m_wakeAlarmHandler)
        m_wakeAlarmHandler(notice);
    else
        m_pendingNotice = notice;
}

int TSWakeupScheduler::GetLastWakeTime()
{
    // Counting starts only when no wake was seen and the quiet period since the sleep notice has
    // passed.
    if (d_wakeupTime == 0 && d_sleepTime != 0 && d_sleepTime + kQuietSeconds < Now()) {
        if (++d_wakeupCount > kQueriesBeforeAwake) {
            d_sleepTime = 0;
            d_wakeupTime = Now();
            d_wakeupCount = 0;
        }
    }
    return d_wakeupTime;
}

void TSWakeupScheduler::onSleep()
{
    const int now = Now();
    // Traced: at now 1000 with the schedule at 1600, the alarm gets the absolute time 1600 and the
    // log says "after 600 seconds". A schedule of 0 or one already past arms nothing.
    if (now < d_scheduleTime) {
        const int after = d_scheduleTime - now;
        const int error = m_options.requestWake(d_scheduleTime);
        if (error == 0)
            m_options.systemLog(Format("Schedule a wakeup after %d seconds", after));
        else {
            m_options.systemLog(Format("Failed to schedule a wakeup after %d seconds: %d", after, error));
            TellWakeAlarmFailure(error);
        }
    }
    // Zeroing the wake time makes GetLastWakeTime count queries until a resume is seen.
    d_sleepTime = now;
    d_wakeupTime = 0;
    d_wakeupCount = 0;
}

void TSWakeupScheduler::onWakeup()
{
    d_wakeupTime = Now();
    d_sleepTime = 0;
    d_wakeupCount = 0;
    if (m_wakeHandler)
        m_wakeHandler();
}

void TSWakeupScheduler::OnPrepareForSleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                                          GVariant* parameters, void* data)
{
    auto* self = static_cast<TSWakeupScheduler*>(data);
    // Only a single boolean argument is accepted; anything else is ignored.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean start = FALSE;
    g_variant_get(parameters, "(b)", &start);
    if (start) {
        self->m_sleeping = true;
        self->onSleep();
        // The wake request is written: the machine may sleep now.
        self->ReleaseSleepDelay();
    } else {
        self->m_sleeping = false;
        self->onWakeup();
        // A new delay is taken for the next sleep.
        self->TakeSleepDelay();
    }
}

void TSWakeupScheduler::TakeSleepDelay()
{
    // A lock that is held or already requested is not asked for twice.
    if (!m_bus || m_delayPending || m_delayFd >= 0)
        return;
    m_delayPending = true;
    platform::logind::InhibitAsync(
        m_bus, {"sleep", "MERIDOX", "Requesting a wake-up for the next scheduled backup", "delay"}, m_cancellable,
        [this](int fd, const std::string&) {
            // Refused (no right to delay sleep): the wake request is then written while
            // the machine is already on its way down, which usually still works.
            m_delayPending = false;
            if (fd < 0)
                return;
            // A lock that arrives during a sleep, or a second one, is closed at once, so it does
            // not hold the machine awake.
            if (m_sleeping || m_delayFd >= 0)
                ::close(fd);
            else
                m_delayFd = fd;
        });
}

void TSWakeupScheduler::ReleaseSleepDelay()
{
    if (m_delayFd >= 0)
        ::close(m_delayFd);
    // Reset even when nothing was held, so a later TakeSleepDelay may ask again.
    m_delayFd = -1;
}

TSWakeupScheduler& GetSleepWakeObserver()
{
    // Kept to the end of the process on purpose: notices may arrive until the very end.
    static TSWakeupScheduler* observer = new TSWakeupScheduler();
    // The object is never deleted, so its destructor never runs and its bus subscription lasts the
    // life of the process.
    return *observer;
}
