#pragma once

// What the tray picture shows. Kept free of widgets so that the scheduler's decision in
// the core library can name the states the status bar displays.
// Warning: a started job is overdue (its backups have stopped happening); shown in place
// of Idle or Scheduled, never over Busy or Error.
enum class TrayIconState { Idle = 0, Scheduled = 1, Busy = 2, Error = 3, Warning = 4 };
