#include "jobpage/backup_window.h"
#include "run/backup_run.h"
#include "desktop/status_bar.h"
