/*
 * Sends the sign-in from a background task and applies the answer in the task's second closure,
 * which then calls the current receiver. The flag, receiver and response are shared, so both
 * closures can outlive the request; destroying the request sets the flag.
 */
#include "account/sign_in_request.h"

#include "account/account_service.h"

SignInRequest::SignInRequest(const std::string& user, const std::string& password, Done done)
    : m_cancelled(std::make_shared<std::atomic<bool>>(false)), m_done(std::make_shared<Done>(std::move(done)))
{
    // Hands the worker's result to the finishing closure without going through the request.
    auto response = std::make_shared<platform::HttpsResponse>();
    m_task = std::make_unique<platform::BackgroundTask>(
        [user, password, response, cancelled = m_cancelled](const platform::BackgroundTask::Post&) {
            *response = SendAccountRequest(user, password, platform::kHttpsTotalTimeoutSeconds, cancelled.get());
        },
        [user, password, response, done = m_done] {
            std::string errorText;
            const bool signedIn = ApplyAccountResponse(*response, user, password, errorText);
            // `done` may destroy this request; what it needs is its own.
            const Done call = *done;
            if (call)
                call(signedIn, errorText);
        });
}

SignInRequest::~SignInRequest()
{
    *m_cancelled = true;
}
