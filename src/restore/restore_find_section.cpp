// The restore dialog's "Find in all revisions" section: the panel does the search; a
// version it found is viewed or restored as a copy like a file of the tree, from its own
// revision.
#include "restore/find_versions_panel.h"
#include "restore/restore_dialog.h"

namespace {

std::vector<std::string> NamesOfPath(const std::string& path)
{
    std::vector<std::string> names;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        names.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return names;
        start = slash + 1;
    }
}

}  // namespace

wxWindow* TSRestoreDialog::CreateFindPanel(const wxArrayString& revisions)
{
    std::vector<std::string> descriptions;
    for (const wxString& revision : revisions)
        descriptions.push_back(revision.utf8_string());
    FindVersionsPanel::Actions actions;
    actions.view = [this](const VersionRow& row) { ViewFile(row.revision, NamesOfPath(row.path), row.listedTwice); };
    actions.restoreToFolder = [this](const VersionRow& row) {
        SelectedTreeItem item;
        item.names = NamesOfPath(row.path);
        item.size = row.size;
        item.time = row.time;
        RestoreCopies(row.revision, {item});
    };
    m_findPanel = new FindVersionsPanel(this, m_repository.utf8_string(), RevisionRefs(descriptions), std::move(actions));
    return m_findPanel;
}
