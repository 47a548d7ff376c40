// The tray menu's "&About": RunAboutDialog(main window) of the account's About dialog
// goes here once that dialog exists.
#include "desktop/task_bar_icon.h"

void TSTaskBarIcon::RunAbout()
{
}
