#pragma once

#include <string>

namespace platform {

// Secrets live in the desktop's Secret Service (gnome-keyring, KWallet ...), one item per
// account under the service name "tessellor", so `secret-tool lookup service tessellor
// account NAME` finds them. Both the application and the engine read them from here.
class PasswordStore {
public:
    static constexpr const char* kService = "tessellor";

    // Stores or overwrites the secret of an account. Returns false (with a reason in
    // `error` when given) when the Secret Service is unavailable or refuses.
    static bool Store(const std::string& account, const std::string& secret, std::string* error = nullptr);

    // The secret of an account; empty when there is none or the service is unavailable.
    static std::string Lookup(const std::string& account, std::string* error = nullptr);

    static bool Remove(const std::string& account, std::string* error = nullptr);
};

}  // namespace platform
