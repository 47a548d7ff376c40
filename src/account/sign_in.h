#pragma once

// Start-up's sign-in step: true when the user is signed in to the service (with the
// stored name and password, or through the sign-in dialog); false ends the application.
// The request never blocks the event loop; a stored sign-in that takes longer than a
// moment shows the sign-in dialog with what it waits for and Cancel.
bool SignInAtStartup();
