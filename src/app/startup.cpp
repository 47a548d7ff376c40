/*
 * Turns start-up facts into text and environment: it judges the engine's version probe, passes the
 * "ProxyServer" setting to engine children as HTTPS_PROXY, and builds the first log line.
 */
#include "app/startup.h"

#include "core/settings.h"

#include <cstdlib>

EngineCheck CheckEngineProbe(const EngineProbe& probe, const std::string& quotedEnginePath)
{
    EngineCheck check;
    // Any non-zero exit is fatal, including the -1 of an engine that could not be started, and the
    // version is then not looked at.
    if (probe.exitCode != 0) {
        check.fatal = true;
        check.fatalText = "The MERIDOX command line program (" + quotedEnginePath +
                          ") is not found: " + std::to_string(probe.exitCode);
        return check;
    }
    if (probe.version && *probe.version != kProductVersion)
        check.versionNotice = "MERIDOX command line version " + *probe.version;
    return check;
}

void ApplyProxySetting()
{
    const std::string proxy = GetStringSetting("ProxyServer", "");
    if (!proxy.empty())
        ::setenv("HTTPS_PROXY", proxy.c_str(), 1);
}

std::string StartupLogLine()
{
    return std::string("MERIDOX GUI ") + kProductVersion + " build " + kBuildIdentifier;
}
