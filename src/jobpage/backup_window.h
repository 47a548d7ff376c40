#pragma once

#include <wx/panel.h>

struct Job;
class TSMainWindow;

// The settings page of one backup job, one per tab of the main window.
class TSBackupWindow : public wxPanel {
public:
    TSBackupWindow(wxWindow* parent, TSMainWindow* mainWindow, Job* job);

    // Called when the job's run has ended: enables the controls again.
    void SetPageStopped();
    // Refills the schedule frequency choices (the account's plan may allow other ones).
    void FillFrequencyChoices();
    // Brings the Start/Stop buttons in line with the job's run state.
    void RefreshPageButtons();

    Job* GetJob() const { return m_job; }

private:
    TSMainWindow* m_mainWindow = nullptr;
    Job* m_job = nullptr;
};
