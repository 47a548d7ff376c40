// The service's answer to a sign-in, as the sign-in request reads it once the body has
// arrived: the input is the body. A refused answer says why; an accepted one leaves the
// account record signed in with the given user and password. Answers that are standard
// JSON read the same through the lenient reader as through the standard one.
#include "account/account_service.h"
#include "core/service_account.h"
#include "fuzz_support.h"
#include "platform/lenient_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);

    const nlohmann::json strict = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!strict.is_discarded()) {
        nlohmann::json lenient;
        FUZZ_CHECK(platform::ParseLenientJson(body, lenient));
        FUZZ_CHECK(lenient == strict);
    }

    static const std::string user = "fuzz@example.com";
    static const std::string password = "fuzz-password";
    std::string errorText;
    if (ApplyAccountAnswer(body, user, password, errorText)) {
        FUZZ_CHECK(CurrentAccount::Username() == user && CurrentAccount::Password() == password);
    } else {
        FUZZ_CHECK(!errorText.empty() && errorText.find(password) == std::string::npos);
    }
    return 0;
}
