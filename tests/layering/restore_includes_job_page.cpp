#include "jobpage/backup_window.h"
