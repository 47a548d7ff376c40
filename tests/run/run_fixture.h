#pragma once

// Backup runs without a window: a BackupRun over the test's jobs, an observer that keeps
// everything the window would show, and a clock the test may hold still. The engine
// children are real processes; their ends arrive through the GLib main context, which
// the waits turn, and every turn is a scheduler tick, so no one-second timer is needed.
#include "account/account_service.h"
#include "core/job.h"
#include "core/job_store.h"
#include "core/service_account.h"
#include "run/backup_run.h"
#include "run/run_log.h"
#include "support/test_env.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace runtest {

// What the window would show, kept for the test.
struct RecordedRun : BackupRunObserver {
    std::vector<std::pair<std::string, std::string>> rows;  // (time, message)
    std::string status;
    std::string transferText;
    double transferFraction = -1;
    TrayIconState icon = TrayIconState::Idle;
    std::string errorWindow;          // the reports of failed operations, accumulated
    std::vector<std::string> errors;  // error boxes, in order
    std::vector<std::pair<const Job*, RunState>> states;
    std::vector<std::pair<std::string, std::string>> notices;  // (summary, body)
    RunProgress progress;
    int batches = 0;

    void OnLogRow(const std::string& time, const std::string& message) override { rows.emplace_back(time, message); }
    void OnLogRows(std::vector<LogLine>& batch) override
    {
        ++batches;
        for (LogLine& row : batch)
            rows.emplace_back(std::move(row.time), std::move(row.message));
    }
    void OnStatusMessage(const std::string& text) override { status = text; }
    void OnTransferProgress(const std::string& text, double fraction) override
    {
        transferText = text;
        transferFraction = fraction;
    }
    void OnIconState(TrayIconState state) override { icon = state; }
    void OnJobState(Job& job) override { states.emplace_back(&job, job.runState); }
    void OnOperationFailed(const std::string& report) override { errorWindow += report; }
    void OnError(const std::string& text) override { errors.push_back(text); }
    void OnRunProgress(const Job&, const RunProgress& now) override { progress = now; }
    void OnNotice(const Job&, const std::string& summary, const std::string& body) override
    {
        notices.emplace_back(summary, body);
    }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const auto& row : rows)
            messages.push_back(row.second);
        return messages;
    }
    bool Logged(const std::string& message) const
    {
        return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.second == message; });
    }
};

// A sleep lock that only counts, so runs never need a system bus.
struct CountingSleepLock : SleepLock {
    bool Take() override { return ++taken, available; }
    void Release() override { ++released; }
    bool available = false;
    int taken = 0;
    int released = 0;
};

class BackupRunFixture : public testsupport::FreshProfile {
protected:
    void TearDown() override
    {
        if (m_run) {
            // No engine outlives the test.
            WaitFor([this] { return !m_run->EngineRunning(); }, std::chrono::seconds(30));
            m_run.reset();
        }
        m_jobs.clear();
        FreshProfile::TearDown();
    }

    // A run over the jobs with the test's clock, the account refreshed by a real request
    // to the service, and a counting sleep lock.
    void MakeRun(BackupRunServices services = {})
    {
        services.clock = [this] {
            return m_now ? std::chrono::system_clock::from_time_t(m_now) : std::chrono::system_clock::now();
        };
        if (!services.refreshAccount)
            services.refreshAccount = [](std::string& error) {
                return RequestAccountDetails(CurrentAccount::Username(), CurrentAccount::Password(), error);
            };
        auto lock = std::make_unique<CountingSleepLock>();
        m_sleepLock = lock.get();
        services.sleepLock = std::move(lock);
        m_run = std::make_unique<BackupRun>(m_jobs, m_seen, std::move(services));
    }

    // Turns the main context (engine ends) and ticks the scheduler until the condition
    // holds or the deadline passes.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return condition();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (m_run)
                m_run->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Turns the main context for a while, for what should not happen.
    void Turn(std::chrono::milliseconds span)
    {
        WaitFor([] { return false; }, span);
    }

    bool WaitForRunEnd(const Job& job)
    {
        return WaitFor([&] { return job.runState != RunState::Running && !m_run->EngineRunning(); });
    }

    JobList m_jobs;
    RecordedRun m_seen;
    std::unique_ptr<BackupRun> m_run;
    CountingSleepLock* m_sleepLock = nullptr;
    std::time_t m_now = 0;  // the run clock; 0 follows the real time
};

}  // namespace runtest
