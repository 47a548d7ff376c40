#pragma once

#include "core/job.h"
#include "core/service_account.h"

#include <string>

// Jobs in the preferences store: the list under "Jobs", each job under "Job" + key.

// Discards the list's jobs and reads them again; always leaves at least one job (a
// first start creates and saves job 1).
void LoadJobs(JobList& jobs);

// Gives a job of the list a key when it has none and writes its settings.
void SaveJob(JobList& jobs, Job& job);
// The same for a job that is not in the list yet: it is appended and the list saved.
Job& SaveJob(JobList& jobs, std::unique_ptr<Job> job);

// Creates a job, saves it with a new job's values and gives it the account's pruning and
// report settings (ApplyServiceDefaults), as reading it back would.
Job& SaveNewJob(JobList& jobs);

// Writes "Jobs": a blank before every key, in list order.
void SaveJobList(const JobList& jobs);

void WriteJobSettings(Job& job, const std::string& prefix);
// Stores the job's run times (LastSuccessTime, LastFailureTime, ScheduledSince), which
// only runs change and the page never writes.
void WriteJobRunTimes(const Job& job);
void ReadJobSettings(Job& job, const std::string& prefix);
// The account's pruning rule and report settings, in place of the job's own: what
// reading a job applies, and what a change of user applies to every job.
void ApplyServiceDefaults(Job& job);
void ApplyServiceDefaults(Job& job, const ServiceDefaults& defaults);

// The job's name; else "new" without a repository; else the repository's last component
// ("new" when that is empty).
std::string JobDisplayName(const Job& job);

// The keys of "Jobs", in order.
std::vector<std::string> SplitJobKeys(const std::string& text);
