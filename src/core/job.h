#pragma once

#include <memory>
#include <string>
#include <vector>

enum class RunState { Stopped = 0, Waiting, Running, RetryWaiting };

// What the machine is on that holds a job's due scheduled run back (the job asks for
// mains power or an unmetered network): the run waits until it clears.
enum class RunHold { None = 0, OnBattery, MeteredNetwork };

// One repository folder backed up to the account's storage, with its options. The
// first block is stored in the preferences (key prefix "Job" + key); the run-time fields
// at the end never are.
struct Job {
    std::string key;  // "1", "2", ...; empty until the first save
    std::string Name;
    std::string Repository;  // absolute path, UTF-8
    int Threads = 1;
    int RateLimit = 0;  // KB/s, 0 = unlimited
    bool ShadowCopy = false;
    int ShadowCopyTimeout = 0;
    int IsScheduled = 0;
    int ScheduleTime = 0;  // seconds after local midnight
    int ScheduleInterval = 3600;
    int ScheduleDays = 127;  // bit 0 Monday ... bit 6 Sunday
    bool PruneEnabled = false;
    int PruneAge1 = 1800;
    int PruneInterval2 = 7;
    int PruneAge2 = 30;
    int PruneInterval3 = 1;
    int PruneAge3 = 3;
    bool SendEmail = false;
    bool SendEmailOnFailure = false;
    std::string EmailServer;
    std::string EmailUser;
    std::string EmailPassword;  // lives in the password store only
    std::string EmailFrom;
    std::string EmailTo;
    std::string EmailSubject;
    int MaxRetries = 3;
    bool CheckAfterBackup = false;
    // Scheduled runs wait while the machine runs on battery, or its network is metered.
    // New jobs ask for both; a job stored before these existed asks for neither.
    bool OnlyOnMainsPower = true;
    bool AvoidMeteredNetworks = true;

    // When backups of the job happened, in seconds since the epoch (0: never), stored
    // under Job<key>.LastSuccessTime, .LastFailureTime and .ScheduledSince: the last
    // backup that ended well (with its check and prune), the last run that failed, and
    // when the job was first armed on a schedule with no success yet.
    long long LastSuccessTime = 0;
    long long LastFailureTime = 0;
    long long ScheduledSince = 0;

    RunState runState = RunState::Stopped;
    int retryCount = 0;
    int nextRunTime = 0;  // seconds since the epoch; -1 does not fit, 0 none found
    // A run the user asked for now ("Back Up Now"), and where the job goes after it.
    enum class ManualRun { None, ThenSchedule, ThenStop };
    ManualRun manualRun = ManualRun::None;
    // Why the due run waits now (RunHold::None when nothing holds it), and whether the
    // user chose to back up anyway: then the next run does not wait.
    RunHold heldBy = RunHold::None;
    bool backUpAnyway = false;
};

// The jobs in the user's order; the owner deletes them when they leave the list.
using JobList = std::vector<std::unique_ptr<Job>>;
