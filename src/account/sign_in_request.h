#pragma once

#include "platform/background_task.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// A sign-in to the MERIDOX service that waits on a thread of its own, so the windows keep
// answering (and can offer Cancel) while the service takes its time. The answer is
// applied to the account record on the GUI thread, which is the record's only writer,
// and `done` follows there with the outcome: true, or false with a text for the user.
//
// Destroying the request before `done` cancels it: the transfer is given up, nothing is
// applied and `done` is not called.
class SignInRequest {
public:
    using Done = std::function<void(bool signedIn, const std::string& errorText)>;

    SignInRequest(const std::string& user, const std::string& password, Done done);
    ~SignInRequest();
    SignInRequest(const SignInRequest&) = delete;
    SignInRequest& operator=(const SignInRequest&) = delete;

    // Until `done` has been called.
    bool Running() const { return m_task->Running(); }
    // Another receiver of the outcome, for a window that takes the request over.
    void SetDone(Done done) { *m_done = std::move(done); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::shared_ptr<Done> m_done;
    std::unique_ptr<platform::BackgroundTask> m_task;
};
