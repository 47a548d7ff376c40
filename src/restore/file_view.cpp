// "View": one file of the listed revision, fetched with the engine's "cat". Text is shown
// in the viewer (a very long one cut, with a note); anything else is named with its size
// and can be saved as an exact copy.
#include "restore/editor_dialog.h"
#include "restore/restore_command.h"
#include "restore/restore_dialog.h"
#include "restore/restored_copies.h"
#include "restore/viewed_file.h"

#include "engine/engine_text.h"
#include "engine/error_box.h"
#include "engine/run_engine_command.h"
#include "platform/file_util.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace {

// Whether a sibling of the item is a file listed under the same name: then the engine
// cannot be told which of them to print.
bool HasListedTwin(const ListingTree& tree, ListingTree::Id id)
{
    for (ListingTree::Id other = tree.FirstChild(tree.Parent(id)); other != ListingTree::kNone;
         other = tree.NextSibling(other)) {
        if (other != id && tree.KindOf(other) == ListingTree::Kind::File && tree.Name(other) == tree.Name(id))
            return true;
    }
    return false;
}

}  // namespace

void TSRestoreDialog::OnViewFile(wxCommandEvent&)
{
    const std::vector<ListingTree::Id> selected = SelectedIds();
    // The revision item of an empty listing has no children either, but no path.
    if (selected.size() != 1 || m_index->HasChildren(selected[0]) || selected[0] == m_index->RevisionItem())
        return;
    const ListingTree::Id id = selected[0];
    ViewFile(m_listedRevision, m_index->NamesOf(id), HasListedTwin(*m_index, id));
}

void TSRestoreDialog::ViewFile(int revision, const std::vector<std::string>& names, bool listedTwin)
{
    const std::string path = ItemPath(names);
    const std::string shownPath = ShownName(path);
    if (MayHideControlCharacters(path) && listedTwin) {
        ShowErrorBox(wxString::Format("Revision %d holds more than one file listed as %s: the file list shows some "
                                      "characters of names (such as tabs and line breaks) as \"?\", so these files "
                                      "cannot be told apart to view one.",
                                      revision, wxString::FromUTF8(shownPath)));
        return;
    }
    EngineInvocation view = ViewInvocation(revision, path);
    AppendLog("Command: tessellor " + wxString::FromUTF8(view.displayText));
    // The file comes from this dialog's repository, whatever else runs meanwhile.
    if (!CheckFolderOrShowError(m_repository))
        return;
    view.command.InFolder(m_repository.utf8_string());

    platform::CapturedRun run;
    if (!RunEngineCommandCapturing(this, view.command, run)) {
        ShowErrorBox("Failed to download the selected file");
        return;
    }
    bool warned = false;
    for (const std::string& line : SplitOutputLines(run.error)) {
        if (line.empty())
            continue;
        AppendLog(wxString::FromUTF8(EngineBytesToText(line)));
        warned = true;
    }
    if (warned)
        return;
    if (!LooksLikeText(run.output)) {
        OfferCopy(shownPath, names.back(), run.output);
        return;
    }
    const ViewedText viewed = TextToView(run.output);
    wxString note;
    if (run.output.empty())
        note = "The file is empty.";
    else if (viewed.cut)
        note = wxString::Format("The file is %s long; only its first %s are shown.",
                                wxString::FromUTF8(SizeText(run.output.size())),
                                wxString::FromUTF8(SizeText(kViewedTextLimit)));
    TSEditorDialog viewer(this, wxString::FromUTF8(shownPath), wxString::FromUTF8(viewed.text), note);
    viewer.ShowModal();
}

void TSRestoreDialog::OfferCopy(const std::string& shownPath, const std::string& name, const std::string& bytes)
{
    const wxString shown = wxString::FromUTF8(shownPath);
    wxMessageDialog offer(this, shown + " is not a text file (" + wxString::FromUTF8(SizeText(bytes.size())) + ")",
                          "View", wxYES_NO | wxICON_INFORMATION);
    offer.SetExtendedMessage("It cannot be shown here. You can save a copy of it and open that.");
    offer.SetYesNoLabels(wxString::FromUTF8("Save a Copy\u2026"), "Close");
    if (offer.ShowModal() != wxID_YES)
        return;
    wxFileDialog chooser(this, "Save a copy of " + shown, wxString::FromUTF8(platform::HomeFolder()),
                         wxString::FromUTF8(ShownName(name)), wxFileSelectorDefaultWildcardStr,
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK)
        return;
    const wxString targetText = chooser.GetPath();
    const std::string target(static_cast<const char*>(targetText.fn_str()));
    std::string error;
    if (!platform::WriteFileAtomically(target, bytes, &error, 0644)) {
        ShowErrorBox("Failed to save a copy of " + shown + " to " + targetText + ": " + wxString::FromUTF8(error));
        return;
    }
    AppendLog("Saved a copy of " + shown + " (" + wxString::FromUTF8(SizeText(bytes.size())) + ") to " + targetText);
}
