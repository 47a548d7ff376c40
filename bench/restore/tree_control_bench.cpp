// The whole listing in the real restore dialog: an engine prints the listing of a large
// revision, the run dialog reads it and the dialog fills its tree control. Needs a
// display (run it under xvfb-run). Prints seconds and the process's peak resident size.
//   bench_restore_tree_control [entries...]   (default 100000 1000000)
// An entry count written as flat:N lists N files in one folder instead.
#include "restore/restore_dialog.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// OnInit only has to return true so that CallOnInit succeeds.
class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The same source-tree shape as the index benchmark: folder entry, twelve files, seven
// subfolders, six levels deep, in the engine's order.
void WriteListing(const std::string& path, size_t entries, bool flat)
{
    std::ofstream out(path);
    out << "2024-05-01 10:00:00.001 INFO SNAPSHOT_ENTRIES Entries: " << entries << "\n";
    // Flat shape: every entry is a file under photos/, so one folder with N children.
    if (flat) {
        for (size_t i = 0; i < entries; ++i)
            out << "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE 1000 2024-04-30 22:00:01 3f2a9c0d5e7b81f4a6c2d9e0b3f7a1c5 "
                   "photos/IMG_" << i << ".jpg\n";
        return;
    }
    struct Folder {
        std::string path;
        int depth;
    };
    std::vector<Folder> pending{{"", 0}};
    size_t written = 0, folderNumber = 0;
    const std::string prefix = "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE ";
    // The pending list works as a stack, so folders are written depth first, each folder's line
    // before its contents; written counts folder and file lines but not the header.
    while (written < entries && !pending.empty()) {
        const Folder folder = pending.back();
        pending.pop_back();
        if (!folder.path.empty()) {
            // A folder line has size 0 and a blank field where files carry a hash, hence the two
            // spaces, and ends in a slash.
            out << prefix << "0 2024-04-30 22:00:01  " << folder.path << "/\n";
            ++written;
        }
        for (int f = 0; f < 12 && written < entries; ++f, ++written)
            out << prefix << 1000 + f * 37 << " 2024-04-30 22:00:01 3f2a9c0d5e7b81f4a6c2d9e0b3f7a1c5 " << folder.path
                << (folder.path.empty() ? "" : "/") << "source_file_" << f << ".cpp\n";
        // Subfolders are pushed from 6 down to 0, so the _0 one is popped and written first; below
        // depth 6 no more folders are made.
        for (int d = 6; d >= 0 && folder.depth < 6; --d)
            pending.push_back({folder.path + (folder.path.empty() ? "" : "/") + "module_" +
                                   std::to_string(folderNumber++ % 97) + "_" + std::to_string(d),
                               folder.depth + 1});
    }
}

// On Linux ru_maxrss is in kibibytes; it is the process's highest value so far, so the figure for
// a later size also covers the earlier ones.
long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    std::vector<std::pair<size_t, bool>> sizes;  // entries, flat
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // rfind at position 0 tests for the "flat:" prefix; strtoul then reads after those five
        // characters, and text that is not a number gives 0 entries.
        const bool flat = argument.rfind("flat:", 0) == 0;
        sizes.emplace_back(std::strtoul(argument.c_str() + (flat ? 5 : 0), nullptr, 10), flat);
    }
    if (sizes.empty())
        sizes = {{100000, false}, {1000000, false}};

    char folderTemplate[] = "/tmp/meridox-tree-bench.XXXXXX";
    // The same temporary folder serves as the engine's resource folder and as the dialog's
    // repository.
    const std::string folder = mkdtemp(folderTemplate);
    ::setenv("MERIDOX_RESOURCE_DIR", folder.c_str(), 1);
    const std::string listing = folder + "/listing.txt";
    const std::string engine = folder + "/tessellor_linux_x64_2.1.3";
    // The script reads the listing file only when it runs, so each size just rewrites the listing
    // and the script stays the same.
    std::ofstream(engine) << "#!/bin/sh\nexec cat '" << listing << "'\n";
    ::chmod(engine.c_str(), 0755);

    // wx gets only the program name, so the entry counts are never parsed as wx options.
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxEntryStart(wxArgc, wxArgv);
    wxTheApp->CallOnInit();
    wxLog::EnableLogging(false);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->Show();

    std::printf("%10s %6s %10s %12s %14s\n", "entries", "shape", "seconds", "peak_rss_MiB", "tree_items");
    for (const auto& [entries, flat] : sizes) {
        WriteListing(listing, entries, flat);
        wxArrayString revisions;
        revisions.Add("revision 1 created at 2024-05-01 10:00");
        auto* dialog = new TSRestoreDialog(frame, folder, revisions);
        dialog->Show();
        wxCommandEvent click(wxEVT_BUTTON, TSRestoreDialog::ID_LIST_FILES);
        const auto start = std::chrono::steady_clock::now();
        // Called directly with a made-up button event, so the time covers only this call from
        // start to return.
        dialog->OnListFiles(click);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t items = dialog->Listing().ItemCount();
        std::printf("%10zu %6s %10.2f %12.1f %14zu\n", entries, flat ? "flat" : "tree", seconds,
                    PeakResidentKiB() / 1024.0, items);
        std::fflush(stdout);
        dialog->Destroy();
        // Yield lets the deferred destruction of the dialog happen before the next size builds a
        // new one.
        wxTheApp->Yield();
    }
    frame->Destroy();
    // rmdir can only remove the folder once both files inside it are gone.
    std::remove(listing.c_str());
    std::remove(engine.c_str());
    ::rmdir(folder.c_str());
    wxEntryCleanup();
    return 0;
}
