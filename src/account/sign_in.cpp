#include "account/sign_in.h"

#include "account/fetch_account_details.h"
#include "account/user_dialog.h"
#include "core/settings.h"

bool SignInAtStartup()
{
    const std::string user = GetStringSetting("Username", "");
    const std::string password = GetPassword("Login");
    if (!user.empty() && !password.empty()) {
        // A refusal here is not shown: the dialog below lets the user put it right.
        std::string ignored;
        if (FetchAccountDetails(user, password, ignored))
            return true;
    }
    TSUserDialog dialog(nullptr, wxString::FromUTF8(user), wxString::FromUTF8(password));
    return dialog.ShowModal() == wxID_OK;
}
