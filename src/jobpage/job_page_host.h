#pragma once

#include "run/backup_conditions.h"

#include <wx/string.h>

class TSBackupWindow;

// What a job page asks of the window that holds it (the main window): starting and
// stopping its job, rows for the log view, and what the machine runs on.
class JobPageHost {
public:
    virtual ~JobPageHost() = default;

    // Starts the page's job: the next run by its schedule, or now without one.
    virtual void StartJob(TSBackupWindow* page) = 0;
    // Stops the page's job: a running engine is interrupted, a waiting job stops at once.
    virtual void StopJob(TSBackupWindow* page) = 0;
    // "Back Up Now": the page's job runs once now; a scheduled job keeps its schedule.
    virtual void BackUpNow(TSBackupWindow* page) = 0;
    // A row of the log view with the current time.
    virtual void AppendLog(const wxString& text) = 0;
    // Battery, metered network: what a run started now would wait for. None by default.
    virtual MachineConditions CurrentMachineConditions() const { return {}; }
    // Whether any job is backing up this folder now.
    virtual bool FolderBeingBackedUp(const wxString& folder) const = 0;
};
