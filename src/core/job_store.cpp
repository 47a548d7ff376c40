/*
 * Keeps jobs in the preferences: the list of keys under "Jobs" and each field under "Job" + key +
 * "." + field name, except the report password, which goes to the password store. LoadJobs splits
 * the list, reads each job and creates job 1 when none exist; saving first gives a keyless job the
 * lowest unused number. Reading a job and creating one both put the account's pruning and report
 * settings in place of the job's own, so a loaded or new job runs with them. A job's settings and
 * its run times are written separately, each inside one SettingsBatch.
 */
#include "core/job_store.h"

#include "core/service_account.h"
#include "core/settings.h"

#include <cstdlib>
#include <set>

namespace {

void WriteInt(const std::string& prefix, const char* field, int value)
{
    SetIntSetting(prefix + "." + field, value);
}

void WriteText(const std::string& prefix, const char* field, const std::string& value)
{
    SetStringSetting(prefix + "." + field, value);
}

int ReadInt(const std::string& prefix, const char* field)
{
    return GetIntSetting(prefix + "." + field, 0);
}

std::string ReadText(const std::string& prefix, const char* field)
{
    return GetStringSetting(prefix + "." + field, "");
}

long long ReadTime(const std::string& prefix, const char* field)
{
    const std::string text = ReadText(prefix, field);
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Missing, unparsable, zero and negative text all read as 0 (never); strtoll stops at the
    // first non-digit, so "123x" reads as 123.
    return value > 0 ? value : 0;
}

}  // namespace

std::vector<std::string> SplitJobKeys(const std::string& text)
{
    std::vector<std::string> keys;
    std::string current;
    // Empty pieces are dropped, so runs of blanks and leading or trailing blanks produce no empty
    // keys.
    auto flush = [&] {
        if (!current.empty())
            keys.push_back(current);
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == ' ') {
            current += ' ';
            ++i;
        } else if (c == ' ' || c == '\t') {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return keys;
}

void LoadJobs(JobList& jobs)
{
    jobs.clear();
    // A key whose fields are missing still becomes a job, with empty texts and zero numbers.
    for (const std::string& key : SplitJobKeys(GetStringSetting("Jobs", ""))) {
        auto job = std::make_unique<Job>();
        job->key = key;
        ReadJobSettings(*job, "Job" + key);
        jobs.push_back(std::move(job));
    }
    // An empty or missing "Jobs" list still ends with one job: with no keys in use, SaveNewJob's
    // job gets key 1 and is written with the list.
    if (jobs.empty())
        SaveNewJob(jobs);
}

namespace {

void GiveKey(const JobList& jobs, Job& job)
{
    if (!job.key.empty())
        return;
    std::set<std::string> used;
    for (const auto& other : jobs)
        used.insert(other->key);
    // The smallest positive number not yet used: with keys 1, 2 and 4 in the list the new key is
    // 3.
    int n = 1;
    while (used.count(std::to_string(n)))
        ++n;
    job.key = std::to_string(n);
}

}  // namespace

void SaveJob(JobList& jobs, Job& job)
{
    // This overload leaves "Jobs" as it is, so only a job already named in the stored list is
    // found again by LoadJobs.
    GiveKey(jobs, job);
    WriteJobSettings(job, "Job" + job.key);
}

Job& SaveJob(JobList& jobs, std::unique_ptr<Job> job)
{
    GiveKey(jobs, *job);
    // The job joins the list before the list is written, so its new key is part of "Jobs"; the
    // returned reference is to the heap object, which later growth of the vector does not move.
    jobs.push_back(std::move(job));
    SaveJobList(jobs);
    Job& saved = *jobs.back();
    WriteJobSettings(saved, "Job" + saved.key);
    return saved;
}

void SaveJobList(const JobList& jobs)
{
    std::string text;
    for (const auto& job : jobs)
        text += " " + job->key;
    // For keys 1 and 2 this writes " 1 2": only trailing blanks are removed, and SplitJobKeys
    // ignores the leading one.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    SetStringSetting("Jobs", text);
}

void WriteJobSettings(Job& job, const std::string& prefix)
{
    // One write of the file for the whole job: a job's keys change together, and a disk
    // that refuses them refuses them once.
    SettingsBatch batch;
    WriteText(prefix, "Name", job.Name);
    WriteText(prefix, "Repository", job.Repository);
    WriteInt(prefix, "Threads", job.Threads);
    WriteInt(prefix, "RateLimit", job.RateLimit);
    WriteInt(prefix, "ShadowCopy", job.ShadowCopy);
    WriteInt(prefix, "IsScheduled", job.IsScheduled);
    WriteInt(prefix, "ScheduleTime", job.ScheduleTime);
    WriteInt(prefix, "ScheduleDays", job.ScheduleDays);
    WriteInt(prefix, "ScheduleInterval", job.ScheduleInterval);
    // Keep the two keep rules in decreasing order of age.
    if (job.PruneAge3 > job.PruneAge2) {
        std::swap(job.PruneAge2, job.PruneAge3);
        std::swap(job.PruneInterval2, job.PruneInterval3);
    }
    WriteInt(prefix, "PruneEnabled", job.PruneEnabled);
    WriteInt(prefix, "PruneAge1", job.PruneAge1);
    WriteInt(prefix, "PruneAge2", job.PruneAge2);
    WriteInt(prefix, "PruneInterval2", job.PruneInterval2);
    WriteInt(prefix, "PruneAge3", job.PruneAge3);
    WriteInt(prefix, "PruneInterval3", job.PruneInterval3);
    WriteInt(prefix, "SendEmail", job.SendEmail);
    WriteInt(prefix, "SendEmailOnFailure", job.SendEmailOnFailure);
    WriteText(prefix, "EmailServer", job.EmailServer);
    WriteText(prefix, "EmailUser", job.EmailUser);
    // The key is built from job.key rather than prefix, with no dot before EmailPassword, and the
    // password never enters the settings file.
    StorePassword("", "Job" + job.key + "EmailPassword", job.EmailPassword);
    WriteText(prefix, "EmailFrom", job.EmailFrom);
    WriteText(prefix, "EmailTo", job.EmailTo);
    WriteText(prefix, "EmailSubject", job.EmailSubject);
    WriteInt(prefix, "MaxRetries", job.MaxRetries);
    WriteInt(prefix, "OnlyOnMainsPower", job.OnlyOnMainsPower);
    WriteInt(prefix, "AvoidMeteredNetworks", job.AvoidMeteredNetworks);
}

void ReadJobSettings(Job& job, const std::string& prefix)
{
    job.Name = ReadText(prefix, "Name");
    job.Repository = ReadText(prefix, "Repository");
    job.Threads = ReadInt(prefix, "Threads");
    job.RateLimit = ReadInt(prefix, "RateLimit");
    job.ShadowCopy = ReadInt(prefix, "ShadowCopy") != 0;
    job.ShadowCopyTimeout = ReadInt(prefix, "ShadowCopyTimeout");
    job.IsScheduled = ReadInt(prefix, "IsScheduled");
    job.ScheduleTime = ReadInt(prefix, "ScheduleTime");
    job.ScheduleDays = ReadInt(prefix, "ScheduleDays");
    job.ScheduleInterval = ReadInt(prefix, "ScheduleInterval");

    // Pruning and report fields are never read from the store; this call sets them from the
    // account instead.
    ApplyServiceDefaults(job);

    job.MaxRetries = ReadInt(prefix, "MaxRetries");
    job.CheckAfterBackup = ReadInt(prefix, "CheckAfterBackup") != 0;
    // A job stored before these keys existed reads 0 here, so it asks for neither mains power nor
    // an unmetered network, unlike a fresh Job.
    job.OnlyOnMainsPower = ReadInt(prefix, "OnlyOnMainsPower") != 0;
    job.AvoidMeteredNetworks = ReadInt(prefix, "AvoidMeteredNetworks") != 0;
    job.LastSuccessTime = ReadTime(prefix, "LastSuccessTime");
    job.LastFailureTime = ReadTime(prefix, "LastFailureTime");
    job.ScheduledSince = ReadTime(prefix, "ScheduledSince");
}

void WriteJobRunTimes(const Job& job)
{
    const std::string prefix = "Job" + job.key;
    SettingsBatch batch;
    // Run times are stored as text and read back with strtoll by ReadTime, so they keep the long
    // long range that the int settings lack.
    WriteText(prefix, "LastSuccessTime", std::to_string(job.LastSuccessTime));
    WriteText(prefix, "LastFailureTime", std::to_string(job.LastFailureTime));
    WriteText(prefix, "ScheduledSince", std::to_string(job.ScheduledSince));
}

void ApplyServiceDefaults(Job& job)
{
    ApplyServiceDefaults(job, CurrentAccount::Defaults());
}

void ApplyServiceDefaults(Job& job, const ServiceDefaults& defaults)
{
    // This edition takes pruning and reports from the account, whatever was saved. The
    // account's rule is "older than" alone: no keep rule thins the younger revisions.
    job.PruneEnabled = true;
    job.PruneAge1 = defaults.pruneOlderThan;
    // Rules 2 and 3 become all zeros, so the ordering swap in WriteJobSettings never fires for
    // such a job.
    job.PruneInterval2 = job.PruneAge2 = job.PruneInterval3 = job.PruneAge3 = 0;
    job.SendEmail = true;
    job.SendEmailOnFailure = false;
    job.EmailServer = "smtp://" + defaults.emailServer + ":" + std::to_string(defaults.emailPort);
    job.EmailUser = defaults.emailUsername;
    job.EmailPassword = defaults.emailPassword;
    job.EmailFrom = defaults.emailFrom;
    job.EmailTo = defaults.emailTo;
    job.EmailSubject = defaults.emailSubject;
}

Job& SaveNewJob(JobList& jobs)
{
    // The job is written with a fresh Job's values (pruning off, no report); the account's values
    // below are applied in memory only and reach the store at the job's next save.
    Job& job = SaveJob(jobs, std::make_unique<Job>());
    // Stored with a new job's values, but run as it will be after the next start, when
    // it is read back: a job made today must mail its report and prune by the account's
    // rule too.
    ApplyServiceDefaults(job);
    return job;
}

std::string JobDisplayName(const Job& job)
{
    if (!job.Name.empty())
        return job.Name;
    if (job.Repository.empty())
        return "new";
    // Only '/' separates components: "/data/docs" gives "docs", while a path ending in '/' has an
    // empty last component and so gives "new".
    const size_t slash = job.Repository.find_last_of('/');
    const std::string last = slash == std::string::npos ? job.Repository : job.Repository.substr(slash + 1);
    return last.empty() ? "new" : last;
}
