#pragma once

#include "platform/https_client.h"

#include <atomic>
#include <string>

// The sign-in request to the MERIDOX service, without any window: it asks the service
// for the account's storage and default settings and, when the answer is complete,
// replaces the process-wide account record (app/service_account.h).

inline constexpr char kServiceUrlVariable[] = "MERIDOX_SERVICE_URL";
inline constexpr char kServiceUserAgent[] = "Tessellor-2.1.3-mac";

// The base address of the service's account scripts: $MERIDOX_SERVICE_URL when set and
// not empty, else the address this build was made for; always ending in "/".
std::string ServiceBaseURL();

// base + "do_setup.php?action=get_meridox_client_details&eid=<user>&pwd=<password>", both
// values percent-encoded.
std::string AccountRequestURL(const std::string& base, const std::string& user, const std::string& password);

// Checks the body of the service's answer and stores it. True: the account record holds
// the answer with `user` and `password` as its sign-in. False: `errorText` says what is
// wrong and the record is unchanged, except that its credentials are already those of the
// answer once the answer's "credentials" passed.
bool ApplyAccountAnswer(const std::string& body, const std::string& user, const std::string& password,
                        std::string& errorText);

// The request alone, without touching the account record, so it may run on any thread:
// the service's answer or why there is none. `cancelled`, when set meanwhile, gives the
// request up (see platform::HttpsRequest).
platform::HttpsResponse SendAccountRequest(const std::string& user, const std::string& password,
                                           long totalTimeoutSeconds = platform::kHttpsTotalTimeoutSeconds,
                                           const std::atomic<bool>* cancelled = nullptr);

// What a response means for the sign-in: ApplyAccountAnswer on a received answer, else
// false with the reason in `errorText`.
bool ApplyAccountResponse(const platform::HttpsResponse& response, const std::string& user,
                          const std::string& password, std::string& errorText);

// The whole sign-in: request, then ApplyAccountAnswer. On false, `errorText` holds a text
// for the user that never contains the password or the request address. Blocks for at
// most the HTTPS client's time limits, the whole request for `totalTimeoutSeconds` (a
// test of a silent service need not wait out the full one). Windows use SignInRequest
// (account/sign_in_request.h), which waits off the GUI thread.
bool RequestAccountDetails(const std::string& user, const std::string& password, std::string& errorText,
                           long totalTimeoutSeconds = platform::kHttpsTotalTimeoutSeconds);

// The sign-in dialog's rules: white space (blanks, tabs, line breaks) is removed from
// both ends of the fields, and both must then hold something.
std::string TrimWhiteSpace(const std::string& text);
bool SignInFieldsComplete(const std::string& user, const std::string& password);
