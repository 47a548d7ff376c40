// The job page's "Restore" button. Listing the repository's revisions and opening the
// restore dialog is built separately; until then the button says so instead of doing
// nothing.
#include "jobpage/backup_window.h"

#include "engine/error_box.h"

void TSBackupWindow::OnShowRevisions(wxCommandEvent&)
{
    ShowErrorBox("Restoring is not available in this build");
}
