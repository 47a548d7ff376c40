#pragma once

#include "core/service_account.h"

// Write access to the process-wide account record. Only the sign-in request (and tests)
// include this header.
namespace CurrentAccount {
void Replace(const ServiceAccount& account);
// The sign-in fills the credentials as soon as they pass, before the rest is checked.
void ReplaceCredentials(const std::map<std::string, std::string>& credentials);
}  // namespace CurrentAccount
