#pragma once

// What the tray picture shows. Kept free of widgets so that the scheduler's decision in
// the core library can name the states the status bar displays.
enum class TrayIconState { Idle = 0, Scheduled = 1, Busy = 2, Error = 3 };
