#pragma once

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

// A private connection to the user's session bus, for the desktop services found there
// (the tray's watcher, the desktop portal). Unlike the shared connection it does not end
// the process when the bus goes away. nullptr, with the reason in `error`, without a
// session bus.
GDBusConnection* OpenSessionBus(std::string* error = nullptr);

// Whether `name` has an owner on the bus now; false when the bus cannot tell.
bool NameHasOwner(GDBusConnection* bus, const char* name);

}  // namespace platform
