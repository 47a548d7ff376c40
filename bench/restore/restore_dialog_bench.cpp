// One listing of revision 1 of a repository into the real restore dialog: the run dialog
// reads the engine (found through MERIDOX_RESOURCE_DIR) and the tree is filled. Prints
// the seconds from "List files" to the filled tree, the process's peak resident size and
// the longest time the event loop went without turning (a 5 ms timer's largest gap).
// With a folder name, that top folder is then expanded, and the time until the call has
// returned and the events it caused have been handled is printed. Needs a display; run
// through million_listing.sh.
//   bench_restore_dialog REPOSITORY [FOLDER]
#include "restore/listing_view.h"
#include "restore/restore_dialog.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

double PeakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The largest gap between the ticks of a fast timer: how long the loop was held.
class StallMeter : public wxTimer {
public:
    void Begin()
    {
        m_last = Clock::now();
        m_longest = {};
        Start(5);
    }
    void Notify() override
    {
        const auto now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    Clock::duration End()
    {
        Stop();
        Notify();
        return m_longest;
    }

private:
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

void HandlePendingEvents()
{
    while (wxTheApp->Pending() || wxTheApp->HasPendingEvents()) {
        wxTheApp->Dispatch();
        wxTheApp->ProcessPendingEvents();
    }
    wxTheApp->Yield(true);
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPOSITORY [FOLDER]\n", argv[0]);
        return 2;
    }
    const wxString repository = wxString::FromUTF8(argv[1]);
    const std::string folder = argc > 2 ? argv[2] : "";

    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxEntryStart(wxArgc, wxArgv);
    wxTheApp->CallOnInit();
    wxLog::EnableLogging(false);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->Show();

    wxArrayString revisions;
    revisions.Add("revision 1 created at 2024-05-01 10:00");
    auto* dialog = new TSRestoreDialog(frame, repository, revisions);
    dialog->Show();
    HandlePendingEvents();

    StallMeter stalls;
    stalls.Begin();
    wxCommandEvent click(wxEVT_BUTTON, TSRestoreDialog::ID_LIST_FILES);
    const auto start = Clock::now();
    dialog->OnListFiles(click);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double stall = Milliseconds(stalls.End());
    const ListingTree& tree = dialog->Listing();
    std::printf("%-34s %10.2f %14.1f   (%zu items, longest stall %.0f ms)\n", "dialog: List files, tree filled", seconds,
                PeakResidentMiB(), tree.ItemCount(), stall);
    std::fflush(stdout);

    if (!folder.empty()) {
        HandlePendingEvents();
        ListingTree::Id found = ListingTree::kNone;
        for (ListingTree::Id id = tree.FirstChild(tree.RevisionItem()); id != ListingTree::kNone;
             id = tree.NextSibling(id)) {
            if (tree.Name(id) == folder)
                found = id;
        }
        if (found == ListingTree::kNone) {
            std::fprintf(stderr, "no folder %s at the top of the listing\n", folder.c_str());
            return 1;
        }
        size_t children = 0;
        for (ListingTree::Id id = tree.FirstChild(found); id != ListingTree::kNone; id = tree.NextSibling(id))
            ++children;
        const auto expandStart = Clock::now();
        dialog->FileTree().Expand(found);
        const auto returned = Clock::now();
        dialog->FileTree().Window()->Update();
        HandlePendingEvents();
        const auto handled = Clock::now();
        std::printf("expand %s (%zu files): call %.1f ms, with its events handled %.1f ms\n", folder.c_str(), children,
                    Milliseconds(returned - expandStart), Milliseconds(handled - expandStart));
    }
    dialog->Destroy();
    frame->Destroy();
    wxTheApp->Yield();
    wxEntryCleanup();
    return 0;
}
