/*
 * Exercises the job store, which keeps jobs in the preferences as a "Jobs" list of space-separated
 * keys plus one "Job<key>.<Field>" entry per field. LoadJobs reads that list into a JobList and,
 * on a first start, creates job 1 with default values. SaveJob writes a job's entries and, for a
 * new job, picks a free key and appends it to the list. The current service account's defaults,
 * installed through CurrentAccount::Replace, override stored prune and mail fields whenever jobs
 * are read, while mail passwords go to the password store instead of the preferences file.
 */
#include "core/job_store.h"
#include "core/service_account_writer.h"
#include "core/settings.h"
#include "platform/preferences_store.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace {

class JobStore : public testsupport::FreshProfile {
protected:
    void SetUp() override
    {
        FreshProfile::SetUp();
        // Each test starts with an empty account, so service defaults left by an earlier test
        // cannot change what LoadJobs reads.
        CurrentAccount::Replace(ServiceAccount{});
    }
};

// An account whose defaults set pruning at 90 and fill every mail field, used to show that these
// replace what a job stored.
ServiceAccount AccountWithDefaults()
{
    ServiceAccount account;
    account.defaults.pruneOlderThan = 90;
    account.defaults.emailServer = "mail.example.com";
    account.defaults.emailPort = 587;
    account.defaults.emailUsername = "reports";
    account.defaults.emailPassword = "mailpw";
    account.defaults.emailFrom = "from@example.com";
    account.defaults.emailTo = "a@example.com;b@example.com";
    account.defaults.emailSubject = "Backup report";
    return account;
}

}  // namespace

TEST_F(JobStore, FirstStartCreatesJobOneWithEveryKey)
{
    JobList jobs;
    LoadJobs(jobs);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->key, "1");
    // Each key in the stored list is preceded by a space, giving " 1" here.
    EXPECT_EQ(GetStringSetting("Jobs", "?"), " 1");

    const auto& values = Preferences().Values();
    // Every entry a first start writes for job 1, with its default value; ScheduleDays 127 has the
    // low seven bits set.
    const char* expected[][2] = {
        {"Name", ""}, {"Repository", ""}, {"Threads", "1"}, {"RateLimit", "0"}, {"ShadowCopy", "0"},
        {"IsScheduled", "0"}, {"ScheduleTime", "0"}, {"ScheduleDays", "127"}, {"ScheduleInterval", "3600"},
        {"PruneEnabled", "0"}, {"PruneAge1", "1800"}, {"PruneAge2", "30"}, {"PruneInterval2", "7"},
        {"PruneAge3", "3"}, {"PruneInterval3", "1"}, {"SendEmail", "0"}, {"SendEmailOnFailure", "0"},
        {"EmailServer", ""}, {"EmailUser", ""}, {"EmailFrom", ""}, {"EmailTo", ""}, {"EmailSubject", ""},
        {"MaxRetries", "3"}, {"OnlyOnMainsPower", "1"}, {"AvoidMeteredNetworks", "1"},
    };
    for (const auto& [field, value] : expected) {
        auto it = values.find(std::string("Job1.") + field);
        ASSERT_NE(it, values.end()) << field;
        EXPECT_EQ(it->second, value) << field;
    }
    // Never written: they only take effect when set by other means.
    EXPECT_FALSE(values.count("Job1.ShadowCopyTimeout"));
    EXPECT_FALSE(values.count("Job1.CheckAfterBackup"));
    EXPECT_FALSE(values.count("Job1.EmailPassword"));
    // The file itself holds what the store holds.
    EXPECT_NE(PreferencesText().find("Jobs=\" 1\"\n"), std::string::npos);
}

TEST_F(JobStore, NewJobTakesTheFirstFreeKeyAndKeepsListOrder)
{
    // Keys 1 and 3 are taken, so the first new job gets 2, appended after 3 so the list keeps its
    // order rather than being sorted. The next new job gets 4, since 1 to 3 are then all in use.
    SetStringSetting("Jobs", " 1 3");
    JobList jobs;
    LoadJobs(jobs);
    ASSERT_EQ(jobs.size(), 2u);
    Job& added = SaveJob(jobs, std::make_unique<Job>());
    EXPECT_EQ(added.key, "2");
    EXPECT_EQ(GetStringSetting("Jobs", ""), " 1 3 2");
    Job& next = SaveJob(jobs, std::make_unique<Job>());
    EXPECT_EQ(next.key, "4");
}

TEST_F(JobStore, JobsListedWithoutKeysReadAsEmptyJobs)
{
    SetStringSetting("Jobs", "  5\\ x  7 ");
    JobList jobs;
    LoadJobs(jobs);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0]->key, "5 x");
    EXPECT_EQ(jobs[1]->key, "7");
    EXPECT_EQ(jobs[1]->Threads, 0);
    EXPECT_EQ(jobs[1]->ScheduleInterval, 0);
    EXPECT_EQ(jobs[1]->Name, "");
    // Stored before the machine's conditions existed: its runs go on as they always did.
    EXPECT_FALSE(jobs[1]->OnlyOnMainsPower);
    EXPECT_FALSE(jobs[1]->AvoidMeteredNetworks);
}

TEST_F(JobStore, ConditionsOfTheMachineAreStoredEachOnItsOwn)
{
    JobList jobs;
    LoadJobs(jobs);
    // Each pass sets one flag and clears the other, so a mix-up between the two entries would show
    // in the reread job.
    for (const auto& [mains, unmetered] : {std::pair{true, false}, std::pair{false, true}}) {
        jobs[0]->OnlyOnMainsPower = mains;
        jobs[0]->AvoidMeteredNetworks = unmetered;
        SaveJob(jobs, *jobs[0]);
        JobList reread;
        LoadJobs(reread);
        EXPECT_EQ(reread[0]->OnlyOnMainsPower, mains);
        EXPECT_EQ(reread[0]->AvoidMeteredNetworks, unmetered);
        EXPECT_EQ(GetStringSetting("Job1.OnlyOnMainsPower", "?"), mains ? "1" : "0");
    }
}

TEST_F(JobStore, SavingSwapsTheKeepRulesIntoDecreasingAge)
{
    JobList jobs;
    LoadJobs(jobs);
    Job& job = *jobs[0];
    // The rules are entered as age 7 every 1 and age 30 every 7. Saving swaps them so that rule 2
    // holds age 30 interval 7 and rule 3 age 7 interval 1, both in the store and in the job in
    // memory.
    job.PruneAge2 = 7;
    job.PruneInterval2 = 1;
    job.PruneAge3 = 30;
    job.PruneInterval3 = 7;
    SaveJob(jobs, job);
    EXPECT_EQ(GetIntSetting("Job1.PruneAge2", -1), 30);
    EXPECT_EQ(GetIntSetting("Job1.PruneInterval2", -1), 7);
    EXPECT_EQ(GetIntSetting("Job1.PruneAge3", -1), 7);
    EXPECT_EQ(GetIntSetting("Job1.PruneInterval3", -1), 1);
    EXPECT_EQ(job.PruneAge2, 30);
    EXPECT_EQ(job.PruneInterval3, 1);
}

TEST_F(JobStore, ServiceDefaultsReplaceStoredPruneAndMailFields)
{
    CurrentAccount::Replace(AccountWithDefaults());
    JobList jobs;
    LoadJobs(jobs);
    Job& job = *jobs[0];
    // A path with blanks and non-ASCII bytes must come back byte for byte.
    job.Repository = "/home/u/Pictures \xc3\xa9t\xc3\xa9";
    job.PruneEnabled = false;
    job.PruneAge1 = 5;
    job.SendEmail = false;
    job.SendEmailOnFailure = true;
    job.EmailServer = "smtps://other:465";
    job.EmailTo = "me@example.com";
    job.EmailPassword = "saved-mail-password";
    job.MaxRetries = 5;
    SaveJob(jobs, job);
    // These two are set directly because SaveJob never writes them; reading them back shows that
    // LoadJobs still uses them.
    SetIntSetting("Job1.CheckAfterBackup", 1);
    SetIntSetting("Job1.ShadowCopyTimeout", 30);
    // The mail password typed into the job is kept in the password store under
    // "Job1EmailPassword".
    EXPECT_EQ(GetPassword("Job1EmailPassword"), "saved-mail-password");

    LoadJobs(jobs);
    const Job& read = *jobs[0];
    EXPECT_EQ(read.Repository, "/home/u/Pictures \xc3\xa9t\xc3\xa9");
    EXPECT_TRUE(read.PruneEnabled);
    EXPECT_EQ(read.PruneAge1, 90);
    EXPECT_EQ(read.PruneAge2, 0);
    EXPECT_EQ(read.PruneInterval2, 0);
    EXPECT_EQ(read.PruneAge3, 0);
    EXPECT_EQ(read.PruneInterval3, 0);
    EXPECT_TRUE(read.SendEmail);
    EXPECT_FALSE(read.SendEmailOnFailure);
    EXPECT_EQ(read.EmailServer, "smtp://mail.example.com:587");
    EXPECT_EQ(read.EmailUser, "reports");
    EXPECT_EQ(read.EmailPassword, "mailpw");
    EXPECT_EQ(read.EmailFrom, "from@example.com");
    EXPECT_EQ(read.EmailTo, "a@example.com;b@example.com");
    EXPECT_EQ(read.EmailSubject, "Backup report");
    EXPECT_EQ(read.MaxRetries, 5);
    EXPECT_TRUE(read.CheckAfterBackup);
    EXPECT_EQ(read.ShadowCopyTimeout, 30);
    EXPECT_EQ(read.runState, RunState::Stopped);
    // No secret in the preferences file.
    EXPECT_EQ(PreferencesText().find("saved-mail-password"), std::string::npos);
    EXPECT_EQ(PreferencesText().find("mailpw"), std::string::npos);
}

TEST_F(JobStore, JobsMadeNowRunAsTheyWillAfterTheNextStart)
{
    CurrentAccount::Replace(AccountWithDefaults());
    JobList jobs;
    LoadJobs(jobs);  // the first start's job 1
    // The job added now is stored with a new job's plain values, yet in memory both jobs already
    // carry the account's overrides, exactly as a fresh LoadJobs gives them.
    SaveNewJob(jobs);  // and one added later
    ASSERT_EQ(jobs.size(), 2u);
    // Stored with a new job's values...
    EXPECT_EQ(GetStringSetting("Job2.EmailTo", "?"), "");
    // The stored PruneAge3 is the new-job default of 3, untouched by the account.
    EXPECT_EQ(GetIntSetting("Job2.PruneAge3", -1), 3);

    JobList reread;
    LoadJobs(reread);
    ASSERT_EQ(reread.size(), 2u);
    for (size_t i = 0; i < jobs.size(); ++i) {
        // ...yet reporting and pruning by the account's settings already, as after a restart.
        const Job& made = *jobs[i];
        const Job& read = *reread[i];
        EXPECT_EQ(made.key, read.key);
        EXPECT_TRUE(made.PruneEnabled);
        EXPECT_EQ(made.PruneAge1, 90);
        EXPECT_EQ(std::make_tuple(made.PruneAge2, made.PruneInterval2, made.PruneAge3, made.PruneInterval3),
                  std::make_tuple(0, 0, 0, 0));
        EXPECT_TRUE(made.SendEmail);
        EXPECT_EQ(made.EmailServer, read.EmailServer);
        EXPECT_EQ(made.EmailUser, "reports");
        EXPECT_EQ(made.EmailPassword, "mailpw");
        EXPECT_EQ(made.EmailFrom, "from@example.com");
        EXPECT_EQ(made.EmailTo, "a@example.com;b@example.com");
        EXPECT_EQ(made.EmailSubject, "Backup report");
    }
}

TEST_F(JobStore, NonNumericValuesReadAsLeadingDigits)
{
    SetStringSetting("Jobs", " 1");
    // Numbers are read from their leading digits: "4x" gives 4, and "fast", with no digits, gives
    // 0.
    SetStringSetting("Job1.Threads", "4x");
    SetStringSetting("Job1.RateLimit", "fast");
    JobList jobs;
    LoadJobs(jobs);
    EXPECT_EQ(jobs[0]->Threads, 4);
    EXPECT_EQ(jobs[0]->RateLimit, 0);
}

// The display name is Name when set; otherwise the last component of Repository; otherwise "new".
// A trailing slash leaves an empty last component, and so does "/".
TEST(JobDisplayName, FallsBackToTheRepositoryFolderThenNew)
{
    struct Case {
        const char* name;
        const char* repository;
        const char* expected;
    } cases[] = {
        {"Mine", "/Users/a/Documents", "Mine"},
        {"", "/Users/a/Documents", "Documents"},
        {"", "/Users/a/archive.tar", "archive.tar"},
        {"", "/Users/a/Documents/", "new"},
        {"", "/", "new"},
        {"", "", "new"},
    };
    for (const auto& c : cases) {
        Job job;
        job.Name = c.name;
        job.Repository = c.repository;
        EXPECT_EQ(JobDisplayName(job), c.expected) << c.repository;
    }
}
