#pragma once

#include <wx/string.h>

#include <functional>

class wxWindow;

// The job page's "Restore" button: asks the engine for the revisions of the repository
// (the page's repository text; blanks around it are trimmed) and, when there are any,
// opens the restore dialog on them (modal, over the page's top-level window, the main
// window). `page` is the parent of the engine's busy window; `appendLog` receives the
// restore dialog's "Command: tessellor ..." lines (the main window's AppendLog).
// Failures end in the error box: the folder cannot be the engine's working folder, the
// engine fails ("Failed to initialize the repository ..."), or no revision is found.
void OnShowRevisions(wxWindow* page, const wxString& repositoryText, std::function<void(const wxString&)> appendLog);
