#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

// Watches the machine going to sleep and waking up. Before the machine sleeps it asks
// for a wake-up at the time of the next due backup, and it tells the scheduler when the
// machine last woke, so that a due backup can wait until the network is back.
//
// On Linux the notices are systemd-logind's PrepareForSleep signal on the system bus,
// delivered on the thread-default GLib main context of the thread that created the
// object (the GUI thread under GTK). A "sleep" delay lock is held while awake, so the
// machine waits for the wake request to be written before it sleeps. The wake request
// goes to the RTC wake alarm. Without a system bus no notices arrive and the wake-up time
// stays 1 (awake since long ago): backups are never delayed.
class TSWakeupScheduler {
public:
    struct Options {
        // Bus where logind is found: empty for the system bus.
        std::string busAddress;
        // false: no bus at all (no notices, no delay lock).
        bool listen = true;
        // Current time in seconds since the epoch; default std::time.
        std::function<std::time_t()> clock;
        // Asks the system to wake the machine at `when`; 0 on success, else an error code.
        // Default: RequestRtcWakeAlarm.
        std::function<int(int when)> requestWake;
        // Writes a line to the system log; default syslog(3).
        std::function<void(const std::string&)> systemLog;
        // Whether a wake request could be written now: 0, else an error code. Default:
        // ProbeRtcWakeAlarm.
        std::function<int()> probeWake;
    };

    // What the user is told, once, when the machine cannot be woken for backups.
    struct WakeAlarmNotice {
        std::string logRow;      // what happened and how to allow it
        std::string statusText;  // short, for the tray's status line
    };

    TSWakeupScheduler();
    explicit TSWakeupScheduler(Options options);
    ~TSWakeupScheduler();
    TSWakeupScheduler(const TSWakeupScheduler&) = delete;
    TSWakeupScheduler& operator=(const TSWakeupScheduler&) = delete;

    // When the machine must be awake for the next backup. The first time there is one,
    // the wake alarm is checked, so that a user learns before the first missed backup
    // when the machine cannot be woken.
    void SetNextWakeTime(int seconds);

    // Gets the notice when the machine cannot be woken for backups: once per process, at
    // the first check or wake request that fails (a notice from before the handler was
    // set comes when it is set).
    void SetWakeAlarmHandler(std::function<void(const WakeAlarmNotice&)> handler);
    // Time of the last wake-up; 0 while the machine is asleep as far as is known. Every
    // query more than 30 seconds after a sleep notice without a wake notice counts; past
    // 3600 of them the machine is taken as awake from now (the wake notice may never come
    // when the machine woke only for the alarm).
    int GetLastWakeTime();

    void onSleep();
    void onWakeup();

    // Called after every wake-up notice (the scheduler, which sleeps until its next due
    // time, looks again: time went on while the machine slept).
    void SetWakeHandler(std::function<void()> handler) { m_wakeHandler = std::move(handler); }

    // True while sleep and wake notices are subscribed to.
    bool IsListening() const { return m_bus != nullptr; }
    // True while the delay lock that lets onSleep finish before the machine sleeps is held.
    bool HoldsSleepDelay() const { return m_delayFd >= 0; }

    int ScheduleTime() const { return d_scheduleTime; }
    int SleepTime() const { return d_sleepTime; }
    int WakeupCount() const { return d_wakeupCount; }

private:
    static void OnPrepareForSleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                                  GVariant* parameters, void* self);
    int Now() const;
    void TellWakeAlarmFailure(int error);
    void TakeSleepDelay();
    void ReleaseSleepDelay();

    Options m_options;
    std::function<void()> m_wakeHandler;
    std::function<void(const WakeAlarmNotice&)> m_wakeAlarmHandler;
    bool m_wakeAlarmChecked = false;
    bool m_wakeAlarmTold = false;
    std::optional<WakeAlarmNotice> m_pendingNotice;
    int d_scheduleTime = 0;
    int d_wakeupTime = 1;
    int d_sleepTime = 0;
    int d_wakeupCount = 0;

    GDBusConnection* m_bus = nullptr;
    unsigned m_subscription = 0;
    GCancellable* m_cancellable = nullptr;
    int m_delayFd = -1;
    bool m_delayPending = false;
    bool m_sleeping = false;  // between the two PrepareForSleep signals
};

// The single observer of the process, created on first use and kept to the end.
TSWakeupScheduler& GetSleepWakeObserver();

inline constexpr char kRtcWakeAlarmPath[] = "/sys/class/rtc/rtc0/wakealarm";
// The udev rule that lets ordinary users set the wake alarm; installed with the
// application but not active until an administrator copies it (see the README).
inline constexpr char kWakeAlarmRuleName[] = "60-meridox-wakealarm.rules";

// Where the rule lies next to this executable: <prefix>/share/meridox/udev/<rule>.
std::string WakeAlarmRulePath();

// What to tell the user when the alarm at `alarmPath` failed with `error`.
TSWakeupScheduler::WakeAlarmNotice DescribeWakeAlarmFailure(int error, const std::string& alarmPath,
                                                           const std::string& rulePath);

// Whether the RTC wake alarm may be written, without writing it: 0, else errno.
int ProbeRtcWakeAlarm(const std::string& alarmPath = kRtcWakeAlarmPath);

// Sets the RTC wake alarm (seconds since the epoch) through sysfs. 0 on success, else
// errno (EACCES without the right to write it, ENOENT without an RTC).
int RequestRtcWakeAlarm(int when, const std::string& alarmPath = kRtcWakeAlarmPath);
