#include "account/fetch_account_details.h"

#include "account/account_service.h"

#include <wx/utils.h>

bool FetchAccountDetails(const std::string& user, const std::string& password, std::string& errorText)
{
    // The request blocks the event loop; the cursor tells the user that it is working.
    wxBusyCursor busy;
    return RequestAccountDetails(user, password, errorText);
}
