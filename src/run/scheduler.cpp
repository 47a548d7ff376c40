#include "run/scheduler.h"

#include "core/settings.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kDefaultWakeUpDelay = 60;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer, std::min<size_t>(n, sizeof buffer - 1));
}

}  // namespace

int SchedulerTickTime(std::time_t now)
{
    return now < 0 || now > INT_MAX ? -1 : static_cast<int>(now);
}

std::string CountdownMessage(const std::string& repository, long long s)
{
    // The repository goes in as it is and never into a format string.
    std::string when;
    if (s >= 172800)
        when = Format("%lld days", s / 86400);
    else if (s >= 43200)
        when = Format("%lld hours", s / 3600);
    else if (s >= 3600)
        when = Format("%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        when = Format("%02lld:%02lld", s / 60 % 60, s % 60);
    return "Next backup of " + repository + " in " + when;
}

std::string WakeUpDelayMessage(int delaySeconds)
{
    return Format("Backup will be delayed %d seconds after wakeup", delaySeconds);
}

SchedulerDecision DecideSchedulerTick(const JobList& jobs, int tickTime, TrayIconState iconState,
                                      int wakeUpDelay, SchedulerState& state,
                                      const std::function<int()>& queryLastWakeTime,
                                      const MachineConditions& conditions)
{
    SchedulerDecision decision;

    // Due runs that the machine's conditions hold back.
    const Job* held = nullptr;  // the first of them in the list, with its reason
    RunHold heldFor = RunHold::None;
    std::vector<RunHold> holds;
    holds.reserve(jobs.size());
    for (const auto& job : jobs) {
        const bool due = (job->runState == RunState::Waiting || job->runState == RunState::RetryWaiting) &&
                         job->nextRunTime > 0 && job->nextRunTime <= tickTime;
        holds.push_back(due ? RunHoldFor(*job, conditions) : RunHold::None);
        if (holds.back() != job->heldBy)
            decision.holdChanges.emplace_back(job.get(), holds.back());
        if (holds.back() != RunHold::None && !held) {
            held = job.get();
            heldFor = holds.back();
        }
    }

    // Which started job runs next.
    int earliest = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const auto& job = jobs[i];
        if (holds[i] != RunHold::None)
            continue;
        if (job->runState == RunState::Waiting) {
            if (job->nextRunTime <= 0)
                continue;  // no run time: see the rule in the header
            if (earliest == 0 || job->nextRunTime < earliest) {
                decision.candidate = job.get();
                earliest = job->nextRunTime;
            }
        } else if (job->runState == RunState::Running) {
            decision.running = job.get();
            decision.candidate = nullptr;
            break;
        } else if (job->runState == RunState::RetryWaiting) {
            decision.candidate = job.get();
            earliest = job->nextRunTime;
            break;
        }
    }

    if (earliest != 0)
        decision.nextWakeTime = earliest;

    if (!decision.candidate && !decision.running && !held && state.hadCandidate)
        decision.statusMessage = std::string();
    state.hadCandidate = decision.candidate != nullptr || held != nullptr;

    // The error state stays until the user acknowledges the error.
    const bool keepIcon = iconState == TrayIconState::Error;
    if (decision.running) {
        if (!keepIcon)
            decision.iconState = TrayIconState::Busy;
        return decision;
    }
    if (!decision.candidate) {
        if (!keepIcon)
            decision.iconState = held ? TrayIconState::Scheduled : TrayIconState::Idle;
        if (held)
            decision.statusMessage = PostponedMessage(*held, heldFor);
        return decision;
    }
    if (!keepIcon)
        decision.iconState = TrayIconState::Scheduled;

    const long long toGo = static_cast<long long>(decision.candidate->nextRunTime) - tickTime;
    if (toGo > 0) {
        decision.statusMessage = CountdownMessage(decision.candidate->Repository, toGo);
        return decision;
    }

    // Due. A backup right after a wake-up tends to meet a network that is not up yet.
    decision.action = SchedulerAction::Wait;
    const long long delay = wakeUpDelay;
    if (queryLastWakeTime && queryLastWakeTime() != state.lastWakeTime) {
        state.lastWakeTime = queryLastWakeTime();
        if (state.lastWakeTime == 0)
            return decision;
        // Logged once per new wake-up time, even when the delay has already passed and
        // the backup starts at once: the log shows that a wake-up was taken into account.
        decision.logLine = WakeUpDelayMessage(wakeUpDelay);
    }
    if (state.lastWakeTime == 0)
        return decision;
    if (tickTime < state.lastWakeTime + delay) {
        decision.statusMessage = WakeUpDelayMessage(wakeUpDelay);
        return decision;
    }
    decision.action = SchedulerAction::Launch;
    return decision;
}

BackupScheduler::BackupScheduler(SchedulerHooks hooks, int lastWakeTime) : m_hooks(std::move(hooks))
{
    m_state.lastWakeTime = lastWakeTime;
}

SchedulerDecision BackupScheduler::Tick(JobList& jobs, std::time_t now)
{
    const int delay = m_hooks.wakeUpDelay ? m_hooks.wakeUpDelay() : GetIntSetting("WakeUpDelay", kDefaultWakeUpDelay);
    const TrayIconState icon = m_hooks.getIconState ? m_hooks.getIconState() : TrayIconState::Idle;
    const MachineConditions conditions = m_hooks.machineConditions ? m_hooks.machineConditions() : MachineConditions{};
    SchedulerDecision decision =
        DecideSchedulerTick(jobs, SchedulerTickTime(now), icon, delay, m_state, m_hooks.getLastWakeTime, conditions);

    for (const auto& [job, hold] : decision.holdChanges) {
        job->heldBy = hold;
        // Logged once when the run starts to wait, and again should the reason change.
        if (hold != RunHold::None && m_hooks.appendLog)
            m_hooks.appendLog(PostponedMessage(*job, hold));
        if (m_hooks.holdChanged)
            m_hooks.holdChanged(*job);
    }

    if (decision.nextWakeTime && m_hooks.setNextWakeTime)
        m_hooks.setNextWakeTime(*decision.nextWakeTime);
    if (decision.iconState && m_hooks.setIconState)
        m_hooks.setIconState(*decision.iconState);
    if (decision.logLine && m_hooks.appendLog)
        m_hooks.appendLog(*decision.logLine);
    if (decision.statusMessage && m_hooks.setStatusMessage)
        m_hooks.setStatusMessage(*decision.statusMessage);
    if (decision.action != SchedulerAction::Launch || !m_hooks.launchBackup)
        return decision;

    Job* job = decision.candidate;
    if (m_hooks.launchBackup(*job))
        return decision;
    // The launch ran an event loop of its own; stop the job only if it is still ours.
    const bool stillListed =
        std::any_of(jobs.begin(), jobs.end(), [job](const std::unique_ptr<Job>& j) { return j.get() == job; });
    if (stillListed && m_hooks.stopJob)
        m_hooks.stopJob(*job);
    return decision;
}
