// A backup run through the real main window, fed by an engine that prints as fast as it
// can (cat of a prepared output: mostly UPLOAD_PROGRESS lines, PACK_END lines, some
// lines in no format, a few on standard error). The launch is the real one (the stand-in
// account service answers the storage check); the output reaches the log view, the
// status bar and the run log on the window's own timer ticks. Reported: lines per second
// from launch to the end of the run, the rows shown, and the longest time the event loop
// was kept from a 20 ms heartbeat timer while the engine printed (how long the window
// stops answering).
//
// Needs a display and a session bus with a keyring, as the GUI tests:
//   MERIDOX_SOURCE_DIR=... xvfb-run -a dbus-run-session -- bench_backup_run
#include "account/account_service.h"
#include "core/engine_command.h"
#include "core/service_account.h"
#include "core/settings.h"
#include "mainwindow/log_view.h"
#include "mainwindow/main_window.h"
#include "platform/child_process.h"
#include "platform/file_util.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 300000;

class BenchApp : public wxApp {
public:
    bool OnInit() override
    {
        wxImage::AddHandler(new wxPNGHandler);
        return true;
    }
};

// Notes the longest pause between its notifications.
class Heartbeat : public wxTimer {
public:
    Heartbeat() { Start(20); }
    void Notify() override
    {
        const auto now = Clock::now();
        if (m_armed)
            longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
        m_armed = true;
    }
    double longestGapMs = 0;

private:
    Clock::time_point m_last;
    bool m_armed = false;
};

void WriteText(const std::string& path, const std::string& text, int mode = 0644)
{
    platform::MakeFolders(platform::ParentFolder(path), nullptr, 0755);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

struct Setup {
    std::string root, repository;
    int servicePid = 0;
    std::string error;

    Setup()
    {
        char pattern[] = "/tmp/meridox-bench-run.XXXXXX";
        root = ::mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            ::setenv(name, (root + "/" + name).c_str(), 1);
        ::setenv("MERIDOX_RESOURCE_DIR", (root + "/resources").c_str(), 1);
        ReloadPreferences();

        std::string out, err;
        char line[256];
        for (int i = 0; i < kLines; ++i) {
            const int kind = i % 10;
            if (kind < 7)
                std::snprintf(line, sizeof line,
                              "2024-03-20 09:%02d:%02d.%03d INFO UPLOAD_PROGRESS chunk %d size 4194304, 2.31MB/s "
                              "00:05:10 %d.%d%%\n",
                              i / 60000 % 60, i / 1000 % 60, i % 1000, i, i * 100 / kLines, i % 10);
            else if (kind < 9)
                std::snprintf(line, sizeof line, "2024-03-20 09:%02d:%02d.%03d INFO PACK_END Packed file %d of the backup\n",
                              i / 60000 % 60, i / 1000 % 60, i % 1000, i);
            else
                std::snprintf(line, sizeof line, "Storage set to /srv/backups/store-%d\n", i);
            out += line;
            if (i % 1000 == 0)
                err += "warning: slow storage answer " + std::to_string(i) + "\n";
        }
        WriteText(root + "/stdout.txt", out);
        WriteText(root + "/stderr.txt", err);
        WriteText(root + "/resources/" + kEngineFileName,
                  "#!/bin/sh\ncat '" + root + "/stderr.txt' >&2 & cat '" + root + "/stdout.txt'; wait\n", 0755);

        const char* source = std::getenv("MERIDOX_SOURCE_DIR");
        const platform::CapturedRun service = platform::RunAndCapture(
            {std::string(source ? source : ".") + "/standin/service/start-for-test.sh", root + "/service", "--",
             "--user", "bench", "--password", "bench-pw", "--storage", root + "/storage", "--quota", "10000000000"});
        std::istringstream words(service.output);
        std::string url, ca;
        words >> url >> ca >> servicePid;
        if (service.exitCode != 0 || servicePid <= 0) {
            error = "the stand-in service did not start: " + service.error;
            return;
        }
        ::setenv("MERIDOX_SERVICE_URL", url.c_str(), 1);
        ::setenv("MERIDOX_CA_FILE", ca.c_str(), 1);
        if (!RequestAccountDetails("bench", "bench-pw", error))
            return;
        repository = root + "/repo";
        WriteText(repository + "/.tessellor/preferences",
                  "[{\"storage\": \"" + CurrentAccount::StorageURL() + "\"}]\n");
    }
    ~Setup()
    {
        if (servicePid > 0)
            ::kill(servicePid, SIGTERM);
        if (::chdir("/") != 0) {
        }
        const std::string command = "rm -rf '" + root + "'";
        if (std::system(command.c_str()) != 0) {
        }
    }
};

Setup& Files()
{
    static Setup setup;
    return setup;
}

void BackupRunThroughTheWindow(benchmark::State& state)
{
    Setup& setup = Files();
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    double longestGapMs = 0;
    size_t rows = 0;
    for (auto _ : state) {
        auto* window = new TSMainWindow("MERIDOX 2.1.3");
        Job& job = *window->Jobs()[0];
        job.Repository = setup.repository;
        job.PruneEnabled = false;
        job.CheckAfterBackup = false;
        Heartbeat heartbeat;
        if (!window->Run().LaunchBackup(job)) {
            state.SkipWithError("the launch failed");
            window->Destroy();
            break;
        }
        heartbeat.longestGapMs = 0;  // the launch itself waits for the service
        while (job.runState == RunState::Running || window->Run().EngineRunning()) {
            wxTheApp->Yield(true);
            ::usleep(1000);
        }
        longestGapMs = std::max(longestGapMs, heartbeat.longestGapMs);
        rows = window->LogView()->RowCount();
        window->Destroy();
        wxTheApp->Yield(true);
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(kLines + kLines / 1000) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["rows_kept"] = double(rows);
}

}  // namespace

BENCHMARK(BackupRunThroughTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wxEntryStart(argc, argv);
    if (!wxTheApp->CallOnInit())
        return 1;
    wxLog::EnableLogging(false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
