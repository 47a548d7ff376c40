#include "jobpage/backup_window.h"

#include "app/job.h"
#include "app/job_store.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

TSBackupWindow::TSBackupWindow(wxWindow* parent, TSMainWindow* mainWindow, Job* job)
    : wxPanel(parent, wxID_ANY), m_mainWindow(mainWindow), m_job(job)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(job->Repository)), 0, wxALL, 8);
    SetSizer(sizer);
}

void TSBackupWindow::SetPageStopped()
{
    RefreshPageButtons();
}

void TSBackupWindow::FillFrequencyChoices()
{
}

void TSBackupWindow::RefreshPageButtons()
{
}
