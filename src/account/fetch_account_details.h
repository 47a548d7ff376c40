#pragma once

#include <string>

// Signs in to the MERIDOX service with the busy cursor shown until the answer is in.
// True: the process-wide account record (app/service_account.h) now holds the answer and
// `errorText` is untouched. False: `errorText` holds a message for the user (never the
// password or the request address) and the record keeps its previous values, except
// that its credentials are already the answer's when the answer failed after them.
// Blocks the calling (GUI) thread for at most the HTTPS client's time limits.
bool FetchAccountDetails(const std::string& user, const std::string& password, std::string& errorText);
