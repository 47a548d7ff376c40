/*
 * Keeps one secret per account in the Secret Service through libsecret's blocking calls. Each item
 * is found by its two attributes, service=kService and account. All three methods share the static
 * schema from Schema(). They also share TakeError, which turns a GError into the optional error
 * text.
 */
#include "platform/password_store.h"

#include <libsecret/secret.h>

namespace platform {
namespace {

// The name is not matched on lookup, so items that other tools created with the same
// attributes (secret-tool, the engine) are found too.
const SecretSchema* Schema()
{
    // Built once; the attribute list ends with a null-named entry.
    static const SecretSchema schema = {
        "org.meridox.Password",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Returns true only when there was an error, and always frees it.
bool TakeError(GError* gerror, std::string* error)
{
    if (!gerror)
        return false;
    if (error)
        *error = gerror->message ? gerror->message : "Secret Service error";
    g_error_free(gerror);
    return true;
}

}  // namespace

bool PasswordStore::Store(const std::string& account, const std::string& secret, std::string* error)
{
    GError* gerror = nullptr;
    const std::string label = std::string(kService) + ": " + account;
    // The item is labelled from the service and account, so account "work" becomes "tessellor:
    // work". A second store with the same attributes replaces the first.
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &gerror, "service", kService, "account", account.c_str(),
                                             nullptr);
    if (TakeError(gerror, error))
        return false;
    // A refusal without a GError still gets a reason.
    if (!ok && error)
        *error = "the Secret Service refused to store the secret";
    return ok;
}

std::string PasswordStore::Lookup(const std::string& account, std::string* error)
{
    GError* gerror = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &gerror, "service", kService, "account",
                                               account.c_str(), nullptr);
    // An error and a missing item both return empty; only `error` tells them apart.
    if (TakeError(gerror, error))
        return {};
    if (!found)
        return {};
    std::string secret(found);
    secret_password_free(found);
    return secret;
}

bool PasswordStore::Remove(const std::string& account, std::string* error)
{
    GError* gerror = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &gerror, "service", kService, "account", account.c_str(), nullptr);
    // The result depends only on the GError, so clearing an account that has no item still returns
    // true.
    return !TakeError(gerror, error);
}

}  // namespace platform
