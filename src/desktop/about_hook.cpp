// The tray menu's "&About": the account's About dialog with its change of user, over the
// main window's jobs and pages.
#include "account/about_dialog.h"
#include "desktop/task_bar_icon.h"

void TSTaskBarIcon::RunAbout()
{
    if (m_mainWindow)
        RunAboutDialog(*m_mainWindow);
}
