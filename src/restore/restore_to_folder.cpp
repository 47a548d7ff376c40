// "Restore to Folder…": copies of the selection into a folder the user picks. The engine
// restores into a staging folder made inside the chosen one; each selected item is then
// moved out of it under its own name or, when that is taken, under a free one, so the
// job's folder is never written and nothing in the chosen folder is replaced.
#include "restore/restore_dialog.h"
#include "restore/restored_copies.h"
#include "restore/staging_folder.h"

#include "engine/error_box.h"
#include "engine/run_engine_command.h"
#include "platform/file_util.h"

#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

#include <climits>
#include <cstdlib>

namespace {

// The path with links and "." and ".." resolved, or the path itself when it cannot be.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool IsSameOrInside(const std::string& path, const std::string& folder)
{
    const std::string real = RealPath(path);
    const std::string outer = RealPath(folder);
    return real == outer || (real.size() > outer.size() && real.compare(0, outer.size(), outer) == 0 &&
                             (outer == "/" || real[outer.size()] == '/'));
}

wxString FilesText(uint64_t files)
{
    return files == 1 ? wxString("1 file") : wxString::Format("%llu files", static_cast<unsigned long long>(files));
}

}  // namespace

void TSRestoreDialog::OnRestoreToFolder(wxCommandEvent&)
{
    size_t selectedCount = 0;
    const std::vector<SelectedTreeItem> items = SelectionToRestore(selectedCount);
    if (items.empty()) {
        ShowErrorBox("No directories or files have been selected");
        return;
    }
    RestoreCopies(m_listedRevision, items);
}

void TSRestoreDialog::RestoreCopies(int revision, const std::vector<SelectedTreeItem>& items)
{
    if (!CheckFolderOrShowError(m_repository))
        return;
    wxDirDialog chooser(this, "Choose the folder to restore copies into", wxString::FromUTF8(platform::HomeFolder()),
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK)
        return;
    const wxString targetText = chooser.GetPath();
    const std::string target(static_cast<const char*>(targetText.fn_str()));
    const std::string repository = m_repository.utf8_string();
    if (IsSameOrInside(target, repository)) {
        ShowErrorBox(wxString::Format("Copies are not restored into the job's folder %s or a folder inside it. "
                                      "Choose a folder elsewhere, or use \"Restore\" to put files back into the "
                                      "job's folder.",
                                      m_repository));
        return;
    }

    StagingFolder staging;
    std::string error;
    if (!staging.Create(target, repository, error)) {
        ShowErrorBox(wxString::Format("Cannot restore copies into %s: %s", targetText, wxString::FromUTF8(error)));
        return;
    }
    // Names whose "?" may stand for a character the listing cannot show are restored
    // with every name they may stand for; the one the tree shows is picked afterwards.
    if (!RunRestoreIn(revision, staging.Path(), items, NameMatch::Listed, false))
        return;
    const PlacedCopies copies = PlaceRestoredCopies(staging.Path(), target, items);
    staging.Remove();

    AppendLog(wxString::Format("Restored %s of revision %d into %s", FilesText(copies.files), revision,
                               targetText));
    wxString renamed;
    for (const PlacedCopies::Placed& placed : copies.placed) {
        if (!placed.renamed)
            continue;
        const wxString line = wxString::Format("%s was restored into %s as \"%s\", because an item named so is "
                                               "there already",
                                               wxString::FromUTF8(placed.shownPath), targetText,
                                               wxString::FromUTF8(ShownName(placed.name)));
        AppendLog(line);
        renamed += "\n" + line;
    }
    if (!copies.problems.empty()) {
        wxString text = wxString::Format("Some items of revision %d were not restored into %s:", revision,
                                         targetText);
        for (const PlacedCopies::Problem& problem : copies.problems) {
            text += "\n" + wxString::FromUTF8(problem.shownPath) + ": ";
            if (problem.outcome == FoundItem::Outcome::Ambiguous)
                text += "more than one item is listed under this name (the file list shows some characters, such "
                        "as tabs and line breaks, as \"?\"), and they cannot be told apart.";
            else if (problem.outcome == FoundItem::Outcome::Missing)
                text += "the restore did not bring an item of this name.";
            else
                text += "it could not be moved there: " + wxString::FromUTF8(problem.detail) + ".";
        }
        ShowErrorBox(text);
    }
    if (!renamed.empty()) {
        wxMessageDialog note(this, wxString::Format("Copies were restored into %s; nothing there was replaced.",
                                                    targetText) +
                                       "\n" + renamed,
                             wxString::FromUTF8("Restore to Folder"), wxOK | wxICON_INFORMATION);
        note.ShowModal();
    }
}
