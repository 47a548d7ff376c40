#pragma once

// Quitting safely while dialogs are open: the code that opened a modal dialog, or that
// waits for a child with the event loop turning, is still on the stack and goes on with
// its windows once the wait is over. The main window may only go when no such wait is
// left.

// How CloseModalDialogs treats the toolkit's own dialogs.
enum class DialogClosing {
    Ask,  // a close request, as the close box sends (a run dialog interrupts its engine first)
    End,  // end their modal loop at once
};

// Asks every modal dialog of the application to close: the toolkit's dialogs as `how`
// says (each is asked once), native message boxes and file choosers are answered with
// "Cancel". True when no modal dialog and no NestedWait is left.
bool CloseModalDialogs(DialogClosing how = DialogClosing::Ask);

// True while some modal dialog of the application is open or a NestedWait lasts.
bool AnyModalDialogOpen();

// Marks a wait that turns the event loop without a dialog of its own (a short engine
// command run behind a busy notice), for as long as the object lives.
class NestedWait {
public:
    NestedWait();
    ~NestedWait();
    NestedWait(const NestedWait&) = delete;
    NestedWait& operator=(const NestedWait&) = delete;
};
