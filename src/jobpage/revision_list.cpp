/*
 * Runs the engine's list command in the trimmed repository folder, turns its output lines into
 * UTF-8 and extracts the revision descriptions. It then hands them to a modal restore dialog. Each
 * failure stops with an error box before any dialog opens.
 */
#include "jobpage/revision_list.h"

#include "engine/error_box.h"
#include "engine/run_engine_command.h"
#include "jobpage/revision_descriptions.h"
#include "restore/restore_dialog.h"

#include <wx/window.h>

void OnShowRevisions(wxWindow* page, const wxString& repositoryText, std::function<void(const wxString&)> appendLog)
{
    const wxString repository = repositoryText.Strip(wxString::both);
    if (!CheckFolderOrShowError(repository))
        return;

    wxArrayString outputLines, errorLines;
    if (!RunEngineCommand(page, EngineCommand({"list"}).InFolder(repository.utf8_string()), outputLines, errorLines)) {
        ShowErrorBox(wxString::Format("Failed to initialize the repository %s", repository));
        return;
    }
    std::vector<std::string> lines;
    lines.reserve(outputLines.size());
    for (const wxString& line : outputLines)
        lines.push_back(line.utf8_string());
    const std::vector<std::string> descriptions = RevisionDescriptions(lines);
    if (descriptions.empty()) {
        ShowErrorBox("No previous revisions found");
        return;
    }

    wxArrayString revisions;
    for (const std::string& description : descriptions)
        revisions.Add(wxString::FromUTF8(description));
    // With a null page the dialog gets no parent. appendLog is moved into the dialog because this
    // is its last use here.
    TSRestoreDialog dialog(page ? wxGetTopLevelParent(page) : nullptr, repository, revisions, std::move(appendLog));
    dialog.ShowModal();
}
