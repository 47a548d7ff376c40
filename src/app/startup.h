#pragma once

#include "core/engine_command.h"

#include <string>

// What start-up makes of the engine's version probe.
struct EngineCheck {
    bool fatal = false;
    std::string fatalText;     // for the "Command Line Error" box
    std::string versionNotice;  // for the status bar and the log view; empty when the version matches
};
EngineCheck CheckEngineProbe(const EngineProbe& probe, const std::string& quotedEnginePath);

// "MERIDOX GUI 2.1.3 build 9403cd"
std::string StartupLogLine();

// Engine children inherit the environment: that is how they learn the "ProxyServer"
// setting, as "HTTPS_PROXY". Set once at start-up, before any engine can start; an
// empty setting leaves the environment as it is.
void ApplyProxySetting();
