#pragma once

#include <string>

// "Start at login" on a freedesktop desktop: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/meridox.desktop (~/.config/autostart when the variable is
// unset), whose Exec line starts this application's executable. The entry is ours when
// its Exec line names the executable exactly; an entry the user switched off (Hidden=true)
// does not count. Failures go to the system log only.

std::string AutostartEntryPath();

// The executable of the running process.
std::string CurrentExecutable();

// The Exec value for one program without arguments: always quoted, with the escapes of
// the desktop entry format, so any path survives.
std::string DesktopExecValue(const std::string& program);
std::string AutostartEntryText(const std::string& program);

// Whether the autostart entry starts `program`.
bool IsLoginItem(const std::string& program = CurrentExecutable());
// Adds (true) or removes (false) the entry. Adding when it is already there changes
// nothing; adding over an entry that names another program (the application moved)
// replaces it. Removing leaves an entry that names another program alone.
void SetLoginItem(bool enable, const std::string& program = CurrentExecutable());
