/*
 * Tests `TSWakeupScheduler`, which, on a sleep notice, asks for a hardware wake-up at the next
 * scheduled backup. It reports once when that wake-up cannot be set. It also answers
 * `GetLastWakeTime` differently before any notice, while asleep, and after waking. `Recorder`
 * supplies the clock and stands in for the wake request, the permission probe and the system log,
 * so most tests call `onSleep` and `onWakeup` directly. The bus tests run a fake logind on a
 * private bus. They check the sleep delay lock, the `PrepareForSleep` signals in both directions,
 * and that the same signal from another connection is ignored. `RequestRtcWakeAlarm` is tested on
 * a file in a temporary folder.
 */
#include "desktop/wakeup_scheduler.h"

#include "support/fake_logind.h"
#include "support/test_env.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using testsupport::FakeLogind;
using testsupport::PrivateBus;
using testsupport::PumpUntil;

// Every time in these tests is an offset from this value, so the logged durations are plain
// differences.
constexpr int k1000 = 1700042400;  // 10:00:00 on the test's clock (UTC)

// An observer on a clock the test moves, with the wake requests and the system log
// recorded instead of reaching the machine.
struct Recorder {
    int now = k1000;
    // Results handed back to the scheduler in errno style: 0 means success, otherwise an error
    // number.
    int wakeResult = 0;
    int probeResult = 0;
    int probes = 0;
    std::vector<int> wakeRequests;
    std::vector<std::string> systemLog;

    // The lambdas capture `this`, so the `Recorder` must outlive the scheduler built from these
    // options. Without `listen`, no bus connection is attempted.
    TSWakeupScheduler::Options Options(bool listen = false, std::string busAddress = {})
    {
        TSWakeupScheduler::Options options;
        options.listen = listen;
        options.busAddress = std::move(busAddress);
        options.clock = [this] { return static_cast<std::time_t>(now); };
        // The comma operator records the request time, then returns the preset result.
        options.requestWake = [this](int when) { return wakeRequests.push_back(when), wakeResult; };
        options.systemLog = [this](const std::string& line) { systemLog.push_back(line); };
        options.probeWake = [this] { return ++probes, probeResult; };
        return options;
    }
};

TEST(WakeupScheduler, SleepRequestsAWakeOnlyForAFutureBackup)
{
    // A wake is asked for only when the backup time is strictly after the sleep moment. Example:
    // k1000+1800 minus the clock k1000 gives the logged 1800 seconds. A failed request appends its
    // error number to the log line. A time of 0 or a past time asks nothing.
    const struct {
        int scheduleTime;
        int wakeResult;
        std::vector<int> requests;
        std::vector<std::string> log;
    } cases[] = {
        {k1000 + 1800, 0, {k1000 + 1800}, {"Schedule a wakeup after 1800 seconds"}},
        {k1000 - 60, 0, {}, {}},  // 09:59:00
        {k1000, 0, {}, {}},       // due this very second: no wake to ask for
        {0, 0, {}, {}},           // no backup started yet
        {k1000 + 1800, EACCES, {k1000 + 1800}, {"Failed to schedule a wakeup after 1800 seconds: 13"}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.wakeResult = c.wakeResult;
        TSWakeupScheduler observer(recorder.Options());
        observer.SetNextWakeTime(c.scheduleTime);
        // `onSleep` stamps `SleepTime` with the clock and makes `GetLastWakeTime` report 0 while
        // asleep.
        observer.onSleep();
        EXPECT_EQ(recorder.wakeRequests, c.requests) << c.scheduleTime;
        EXPECT_EQ(recorder.systemLog, c.log) << c.scheduleTime;
        EXPECT_EQ(observer.GetLastWakeTime(), 0);
        EXPECT_EQ(observer.SleepTime(), k1000);
    }
}

TEST(WakeupScheduler, TellsOnceWhenTheMachineCannotBeWoken)
{
    using Notice = TSWakeupScheduler::WakeAlarmNotice;
    const std::string refused = "This computer will not wake up for scheduled backups: MERIDOX may not set its "
                                "wake-up alarm (/sys/class/rtc/rtc0/wakealarm: Permission denied). To allow it, an "
                                "administrator copies " +
                                WakeAlarmRulePath() + " to /etc/udev/rules.d/ as the README explains.";
    const std::string missing = "This computer will not wake up for scheduled backups: its wake-up alarm cannot be "
                                "set (/sys/class/rtc/rtc0/wakealarm: No such file or directory).";
    const struct {
        int probeResult, wakeResult;
        std::vector<std::string> told;
    } cases[] = {
        {0, 0, {}},
        {EACCES, EACCES, {refused}},  // told at the check, not again at the sleep
        {0, ENOENT, {missing}},       // the check passed, the request failed
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.probeResult = c.probeResult;
        recorder.wakeResult = c.wakeResult;
        TSWakeupScheduler observer(recorder.Options());
        // A time of 0 triggers no probe. The two real times that follow probe only once between
        // them.
        observer.SetNextWakeTime(0);
        EXPECT_EQ(recorder.probes, 0) << "nothing scheduled, nothing checked";
        observer.SetNextWakeTime(k1000 + 1800);
        observer.SetNextWakeTime(k1000 + 3600);
        EXPECT_EQ(recorder.probes, 1);
        // A notice from before the handler came waits for it.
        std::vector<std::string> told;
        observer.SetWakeAlarmHandler([&](const Notice& notice) {
            told.push_back(notice.logRow);
            EXPECT_EQ(notice.statusText, "Backups will not wake this computer");
        });
        // The sleep, wake, sleep sequence checks that a refusal is reported only once. In the
        // EACCES case it is reported at the probe and not repeated when the request fails. In the
        // ENOENT case the probe passed, so the failed request reports it.
        observer.onSleep();
        observer.onWakeup();
        observer.onSleep();
        EXPECT_EQ(told, c.told) << c.probeResult << " " << c.wakeResult;
    }
    // Only the last 46 characters are compared, because the prefix depends on where the program is
    // installed.
    EXPECT_EQ(WakeAlarmRulePath().substr(WakeAlarmRulePath().size() - 46),
              "/share/meridox/udev/60-meridox-wakealarm.rules");
}

TEST(WakeupScheduler, AwakeSinceLongAgoUntilTheFirstNotice)
{
    Recorder recorder;
    TSWakeupScheduler observer(recorder.Options());
    // Before any notice, the wake time is the fixed value 1, whatever the clock reads.
    EXPECT_EQ(observer.GetLastWakeTime(), 1);
    recorder.now += 100000;
    EXPECT_EQ(observer.GetLastWakeTime(), 1);
}

// After a sleep notice, queries within 30 seconds return 0 and are not counted. Later ones return
// 0 and are counted up to 3600. The 3601st query gives up: it reports the current time as the wake
// time and resets the count and the sleep time.
TEST(WakeupScheduler, QueriesAfterSleepCountAfterThirtySecondsAndGiveUpAfter3600)
{
    Recorder recorder;
    TSWakeupScheduler observer(recorder.Options());
    observer.onSleep();

    // Within 30 seconds of the notice nothing counts, however often it is asked.
    for (recorder.now = k1000; recorder.now <= k1000 + 30; ++recorder.now) {
        EXPECT_EQ(observer.GetLastWakeTime(), 0);
        EXPECT_EQ(observer.GetLastWakeTime(), 0);
    }
    EXPECT_EQ(observer.WakeupCount(), 0);

    // The notice came at k1000, so k1000+31 is the first second past the 30-second window.
    recorder.now = k1000 + 31;
    for (int query = 1; query <= 3600; ++query)
        ASSERT_EQ(observer.GetLastWakeTime(), 0) << query;
    EXPECT_EQ(observer.WakeupCount(), 3600);

    recorder.now = k1000 + 4000;
    EXPECT_EQ(observer.GetLastWakeTime(), k1000 + 4000);  // the 3601st
    EXPECT_EQ(observer.WakeupCount(), 0);
    EXPECT_EQ(observer.SleepTime(), 0);
    recorder.now += 10;
    // Once given, the wake time stays fixed as the clock moves on.
    EXPECT_EQ(observer.GetLastWakeTime(), k1000 + 4000);
}

TEST(WakeupScheduler, WakeNoticeGivesTheWakeTimeAndEndsTheCount)
{
    Recorder recorder;
    TSWakeupScheduler observer(recorder.Options());
    observer.onSleep();
    recorder.now = k1000 + 100;
    for (int i = 0; i < 5; ++i)
        observer.GetLastWakeTime();
    EXPECT_EQ(observer.WakeupCount(), 5);

    recorder.now = k1000 + 7200;
    // A wake notice sets the wake time to the current clock and resets both the query count and
    // the sleep time.
    observer.onWakeup();
    EXPECT_EQ(observer.WakeupCount(), 0);
    EXPECT_EQ(observer.SleepTime(), 0);
    recorder.now += 5000;
    EXPECT_EQ(observer.GetLastWakeTime(), k1000 + 7200);
    EXPECT_EQ(observer.GetLastWakeTime(), k1000 + 7200);
}

TEST(WakeupScheduler, WithoutABusNothingIsHeardAndNothingDelayed)
{
    Recorder recorder;
    // The address points at no bus, so the scheduler neither listens nor holds a lock. It keeps
    // the "never slept" answer of 1.
    TSWakeupScheduler observer(recorder.Options(true, "unix:path=/nonexistent/meridox-bus"));
    EXPECT_FALSE(observer.IsListening());
    EXPECT_FALSE(observer.HoldsSleepDelay());
    EXPECT_EQ(observer.GetLastWakeTime(), 1);
}

TEST(WakeupScheduler, ProcessObserverIsCreatedOnceAndKept)
{
    // The process-wide observer is returned by reference and is the same object on every call.
    TSWakeupScheduler& first = GetSleepWakeObserver();
    EXPECT_EQ(&first, &GetSleepWakeObserver());
    EXPECT_NE(first.GetLastWakeTime(), 0);
}

TEST(RtcWakeAlarm, WritesTheTimeAndReportsRefusals)
{
    testsupport::TempFolder folder;
    const std::string alarm = folder / "wakealarm";
    testsupport::WriteFile(alarm, "");
    // The alarm file receives the time in decimal followed by a newline. An error is returned as a
    // number, such as ENOENT when the folder is missing.
    EXPECT_EQ(RequestRtcWakeAlarm(k1000 + 1800, alarm), 0);
    EXPECT_EQ(testsupport::ReadFile(alarm), std::to_string(k1000 + 1800) + "\n");

    EXPECT_EQ(RequestRtcWakeAlarm(k1000, folder / "no-rtc/wakealarm"), ENOENT);
}

// logind's signals reaching the observer over a private bus.
class WakeupSchedulerOnBus : public ::testing::Test {
protected:
    // The order matters: the bus must exist before the fake logind registers on it, and logind
    // must be ready before the observer subscribes and asks for its lock.
    void SetUp() override
    {
        ASSERT_FALSE(m_bus.Address().empty()) << m_bus.Error();
        m_logind = std::make_unique<FakeLogind>(m_bus.Address());
        ASSERT_TRUE(m_logind->Ready());
        m_observer = std::make_unique<TSWakeupScheduler>(m_recorder.Options(true, m_bus.Address()));
        ASSERT_TRUE(m_observer->IsListening());
        // The delay lock is asked for after the signal match on the same connection, so
        // once logind has it the match is in place.
        ASSERT_TRUE(PumpUntil([this] { return m_observer->HoldsSleepDelay(); }));
    }
    void TearDown() override
    {
        // The observer goes first, while the fake logind still runs to see its lock released.
        m_observer.reset();
        m_logind.reset();
    }

    // Members are destroyed in reverse order. The recorder, which the observer's lambdas point to,
    // and the bus therefore outlive the observer and logind.
    Recorder m_recorder;
    PrivateBus m_bus;
    std::unique_ptr<FakeLogind> m_logind;
    std::unique_ptr<TSWakeupScheduler> m_observer;
};

TEST_F(WakeupSchedulerOnBus, PrepareForSleepReachesOnSleepAndOnWakeup)
{
    // Exactly one lock is held, and its what, mode and who fields are the ones logind is given.
    const auto locks = m_logind->Locks();
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].what, "sleep");
    EXPECT_EQ(locks[0].mode, "delay");
    EXPECT_EQ(locks[0].who, "MERIDOX");

    m_observer->SetNextWakeTime(k1000 + 1800);
    m_logind->EmitPrepareForSleep(true);
    ASSERT_TRUE(PumpUntil([this] { return m_observer->SleepTime() != 0; }));
    EXPECT_EQ(m_observer->GetLastWakeTime(), 0);
    EXPECT_EQ(m_recorder.wakeRequests, std::vector<int>{k1000 + 1800});
    EXPECT_EQ(m_recorder.systemLog, std::vector<std::string>{"Schedule a wakeup after 1800 seconds"});
    // The wake request is written, so sleep is no longer held up.
    EXPECT_FALSE(m_observer->HoldsSleepDelay());
    // Lock 0 is released once the wake request is written.
    EXPECT_TRUE(PumpUntil([this] { return m_logind->IsReleased(0); }));

    m_recorder.now = k1000 + 1800;
    m_logind->EmitPrepareForSleep(false);
    ASSERT_TRUE(PumpUntil([this] { return m_observer->GetLastWakeTime() == k1000 + 1800; }));
    EXPECT_EQ(m_observer->SleepTime(), 0);
    // Ready for the next sleep.
    EXPECT_TRUE(PumpUntil([this] { return m_observer->HoldsSleepDelay(); }));
    // After waking, a second lock is taken and stays held.
    EXPECT_EQ(m_logind->LockCount(), 2u);
    EXPECT_FALSE(m_logind->IsReleased(1));
}

TEST_F(WakeupSchedulerOnBus, SignalFromAnotherSenderIsIgnored)
{
    m_observer->SetNextWakeTime(k1000 + 1800);
    GError* error = nullptr;
    // A second connection on the same bus, so the same signal comes from a sender that is not the
    // fake logind.
    GDBusConnection* impostor = g_dbus_connection_new_for_address_sync(
        m_bus.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(impostor, nullptr) << error->message;
    ASSERT_TRUE(g_dbus_connection_emit_signal(impostor, nullptr, "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager", "PrepareForSleep",
                                              g_variant_new("(b)", TRUE), nullptr));
    // A round trip makes sure the bus has routed the impostor's signal before logind's.
    GVariant* id = g_dbus_connection_call_sync(impostor, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);

    m_recorder.now = k1000 + 50;
    // Only this wake signal from logind is heard. No wake was requested and nothing was logged,
    // which shows the other connection's sleep signal was dropped.
    m_logind->EmitPrepareForSleep(false);
    ASSERT_TRUE(PumpUntil([this] { return m_observer->GetLastWakeTime() == k1000 + 50; }));
    EXPECT_TRUE(m_recorder.wakeRequests.empty());
    EXPECT_TRUE(m_recorder.systemLog.empty());
    g_dbus_connection_close_sync(impostor, nullptr, nullptr);
    g_object_unref(impostor);
}

TEST_F(WakeupSchedulerOnBus, EndingTheObserverReleasesTheDelayLock)
{
    // Destroying the observer alone gives the lock back.
    m_observer.reset();
    EXPECT_TRUE(PumpUntil([this] { return m_logind->IsReleased(0); }));
}

}  // namespace
