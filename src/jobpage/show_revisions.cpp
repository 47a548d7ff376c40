// The job page's "Restore" button: the revision list (revision_list.cpp) lists the
// repository's revisions and opens the restore dialog; its command lines go to the
// main window's log view.
#include "jobpage/backup_window.h"

#include "jobpage/revision_list.h"
#include "mainwindow/main_window.h"

void TSBackupWindow::OnShowRevisions(wxCommandEvent&)
{
    TSMainWindow* mainWindow = GetMainWindow();
    ::OnShowRevisions(this, GetRepositoryText(), [mainWindow](const wxString& text) {
        if (mainWindow)
            mainWindow->AppendLog(text);
    });
}
