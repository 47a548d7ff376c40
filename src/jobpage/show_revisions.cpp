// The job page's "Restore" button: the revision list (revision_list.cpp) lists the
// repository's revisions and opens the restore dialog; its command lines go to the
// main window's log view.
#include "jobpage/backup_window.h"

#include "jobpage/job_page_host.h"
#include "jobpage/revision_list.h"

void TSBackupWindow::OnShowRevisions(wxCommandEvent&)
{
    JobPageHost* host = GetHost();
    ::OnShowRevisions(this, GetRepositoryText(), [host](const wxString& text) {
        if (host)
            host->AppendLog(text);
    });
}
