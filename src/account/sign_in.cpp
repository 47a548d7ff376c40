#include "account/sign_in.h"

#include "account/sign_in_request.h"
#include "account/user_dialog.h"
#include "core/settings.h"

#include <wx/evtloop.h>
#include <wx/timer.h>

#include <optional>

namespace {

// A stored sign-in answered within this time shows no window before the main window;
// a slower one shows the sign-in dialog saying what it waits for, with Cancel.
constexpr int kQuietSignInMilliseconds = 1000;

}  // namespace

bool SignInAtStartup()
{
    const std::string user = GetStringSetting("Username", "");
    const std::string password = GetPassword("Login");
    std::unique_ptr<SignInRequest> request;
    std::optional<bool> signedIn;
    if (!user.empty() && !password.empty()) {
        // The request waits on a thread of its own; this loop keeps the application
        // answering the desktop meanwhile.
        wxGUIEventLoop loop;
        wxTimer patience;
        patience.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
        request = std::make_unique<SignInRequest>(user, password, [&](bool accepted, const std::string&) {
            signedIn = accepted;
            loop.Exit();
        });
        patience.StartOnce(kQuietSignInMilliseconds);
        loop.Run();
        patience.Stop();
        if (signedIn.value_or(false))
            return true;
    }
    TSUserDialog dialog(nullptr, wxString::FromUTF8(user), wxString::FromUTF8(password));
    if (!signedIn && request)
        dialog.WaitForStoredSignIn(std::move(request));
    return dialog.ShowModal() == wxID_OK;
}
