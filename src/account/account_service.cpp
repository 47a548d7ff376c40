#include "account/account_service.h"

#include "core/build_config.h"
#include "core/service_account_writer.h"
#include "platform/https_client.h"
#include "platform/lenient_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

using nlohmann::json;

const char kWhiteSpace[] = " \t\n\r\v\f";

const json* Member(const json* object, const char* name)
{
    if (!object || !object->is_object())
        return nullptr;
    const auto found = object->find(name);
    return found == object->end() ? nullptr : &*found;
}

bool IsObject(const json* value)
{
    return value && value->is_object();
}

bool AsText(const json* value, std::string& out)
{
    if (!value || !value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

// Whole numbers only: 1.0, true or "1" are not integers. Numbers beyond the signed
// 64-bit range are held at its end.
bool AsInteger(const json* value, int64_t& out)
{
    if (!value)
        return false;
    if (value->is_number_unsigned()) {
        const uint64_t number = value->get<uint64_t>();
        out = number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                  : static_cast<int64_t>(number);
        return true;
    }
    if (value->is_number_integer()) {
        out = value->get<int64_t>();
        return true;
    }
    return false;
}

// The record keeps 32 bits; a wider number keeps its low 32 bits.
int32_t CutTo32Bits(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// What the C library's atoi makes of a text (leading blanks, a sign, the leading digits;
// none gives 0), held within 32 bits where atoi's result would be undefined.
int32_t LeadingNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t number = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        number = number * 10 + (text[i] - '0');
        if (number > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            break;
    }
    number = negative ? -number : number;
    if (number > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (number < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(number);
}

// "port" and "olderthan" come as numbers from some service versions and as text from others.
bool AsNumberOrText(const json* value, int32_t& out)
{
    int64_t number = 0;
    if (AsInteger(value, number)) {
        out = CutTo32Bits(number);
        return true;
    }
    std::string text;
    if (AsText(value, text)) {
        out = LeadingNumber(text);
        return true;
    }
    return false;
}

// Every text member, under its name without trailing white space; other members are
// skipped. Keys are not checked against the engine's names: the engine decides.
std::map<std::string, std::string> ReadCredentials(const json& credentials)
{
    std::map<std::string, std::string> table;
    for (auto entry = credentials.begin(); entry != credentials.end(); ++entry) {
        if (!entry->is_string())
            continue;
        std::string key = entry.key();
        key.erase(key.find_last_not_of(kWhiteSpace) + 1);
        table[key] = entry->get<std::string>();
    }
    return table;
}

bool IsPlainStorageURL(const std::string& url)
{
    if (!url.empty() && url.front() == '-')
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

std::string ServiceBaseURL()
{
    const char* fromEnvironment = std::getenv(kServiceUrlVariable);
    std::string base = fromEnvironment && *fromEnvironment ? fromEnvironment : MERIDOX_DEFAULT_SERVICE_URL;
    // The script name is appended directly, so a base without its final slash would
    // name another file.
    if (base.empty() || base.back() != '/')
        base += '/';
    return base;
}

std::string AccountRequestURL(const std::string& base, const std::string& user, const std::string& password)
{
    return base + "do_setup.php?action=get_meridox_client_details&" + "eid=" + platform::PercentEncode(user) +
           "&pwd=" + platform::PercentEncode(password);
}

bool ApplyAccountAnswer(const std::string& body, const std::string& user, const std::string& password,
                        std::string& errorText)
{
    auto fail = [&errorText](const char* message) {
        errorText = message;
        return false;
    };

    json root;
    if (!platform::ParseLenientJson(body, root))
        return fail("Invalid server response");

    int64_t result = 0;
    if (!AsInteger(Member(&root, "result"), result) || result != 1)
        return fail("Invalid username or password");

    // Built aside and stored in one go, so a refused answer leaves the record alone.
    ServiceAccount account;
    account.username = user;
    account.password = password;
    ServiceDefaults& defaults = account.defaults;

    if (!AsText(Member(&root, "encryptPassword"), account.encryptPassword))
        return fail("No encryptionPassword in server response");
    if (!AsInteger(Member(&root, "availableQuota"), account.availableQuota))
        return fail("No quota in server response");
    if (!AsText(Member(&root, "storageURL"), account.storageURL))
        return fail("No storage url in server response");
    // The address reaches the engine's command line as an argument of its own: one that
    // starts with "-" would be read as an option, a control character would cut it.
    if (!IsPlainStorageURL(account.storageURL))
        return fail("Invalid storage url in server response");

    const json* credentials = Member(&root, "credentials");
    if (!IsObject(credentials))
        return fail("No storage credentials in server response");
    account.credentials = ReadCredentials(*credentials);
    // The credentials take effect at once, before the rest of the answer is looked at.
    CurrentAccount::ReplaceCredentials(account.credentials);

    const json* settings = Member(&root, "defaultSettings");
    if (!IsObject(settings))
        return fail("No default settings in server response");

    const json* scheduled = Member(settings, "scheduled");
    if (!IsObject(scheduled))
        return fail("No schedule settings in server response");
    int64_t frequency = 0;
    if (!AsInteger(Member(scheduled, "frequency"), frequency))
        return fail("No backup frequency in server response");
    defaults.frequency = CutTo32Bits(frequency);

    const json* email = Member(settings, "email");
    if (!IsObject(email))
        return fail("No email settings in server response");
    if (!AsText(Member(email, "server"), defaults.emailServer))
        return fail("No email server in server response");
    if (!AsText(Member(email, "username"), defaults.emailUsername))
        return fail("No email username in server response");
    if (!AsText(Member(email, "password"), defaults.emailPassword))
        return fail("No email password in server response");
    if (!AsText(Member(email, "from"), defaults.emailFrom))
        return fail("No email from address in server response");
    if (!AsText(Member(email, "to"), defaults.emailTo))
        return fail("No email to address in server response");
    if (!AsText(Member(email, "subject"), defaults.emailSubject))
        return fail("No email subject in server response");
    if (!AsNumberOrText(Member(email, "port"), defaults.emailPort))
        return fail("No email port in server response");

    const json* prune = Member(settings, "prune");
    if (!IsObject(prune))
        return fail("No prune settings in server response");
    if (!AsNumberOrText(Member(prune, "olderthan"), defaults.pruneOlderThan))
        return fail("No prune older than setting in server response");

    CurrentAccount::Replace(account);
    return true;
}

platform::HttpsResponse SendAccountRequest(const std::string& user, const std::string& password,
                                           long totalTimeoutSeconds, const std::atomic<bool>* cancelled)
{
    platform::HttpsRequest request;
    request.url = AccountRequestURL(ServiceBaseURL(), user, password);
    request.userAgent = kServiceUserAgent;
    request.totalTimeoutSeconds = totalTimeoutSeconds;
    request.cancelled = cancelled;
    return platform::HttpsGet(request);
}

bool ApplyAccountResponse(const platform::HttpsResponse& response, const std::string& user,
                          const std::string& password, std::string& errorText)
{
    // The service decides by the body alone, whatever the HTTP status says.
    switch (response.outcome) {
    case platform::HttpsResponse::Outcome::ClientInitFailed:
        errorText = "Failed to initialize the https client";
        return false;
    case platform::HttpsResponse::Outcome::TransferFailed:
        errorText = response.error;
        return false;
    case platform::HttpsResponse::Outcome::Received:
        break;
    }
    return ApplyAccountAnswer(response.body, user, password, errorText);
}

bool RequestAccountDetails(const std::string& user, const std::string& password, std::string& errorText,
                           long totalTimeoutSeconds)
{
    return ApplyAccountResponse(SendAccountRequest(user, password, totalTimeoutSeconds), user, password, errorText);
}

std::string TrimWhiteSpace(const std::string& text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) + 1 - first);
}

bool SignInFieldsComplete(const std::string& user, const std::string& password)
{
    return !TrimWhiteSpace(user).empty() && !TrimWhiteSpace(password).empty();
}
