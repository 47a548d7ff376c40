#pragma once

// Start-up's sign-in step: true when the user is signed in to the service (with the
// stored name and password, or through the sign-in dialog); false ends the application.
bool SignInAtStartup();
