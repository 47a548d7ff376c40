#pragma once

#include "platform/child_process.h"
#include "support/test_env.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace mailtest {

// A private CA and a certificate for 127.0.0.1, made by the stand-in's make-certs.sh.
struct Certificates {
    explicit Certificates(const std::string& folder);
    std::string ca, cert, key;
};

struct SinkOptions {
    const Certificates* tls = nullptr;  // offer STARTTLS
    bool requireStartTls = false;
    std::string user, password;  // accept AUTH for these
    bool authRequired = false;
    bool authRequireTls = false;
};

struct ReceivedMessage {
    std::string data;            // the DATA bytes as sent
    nlohmann::json envelope;     // mail_from, rcpt_tos, tls, auth_user, ...
};

// The stand-in SMTP sink on 127.0.0.1 (a real SMTP server, Debian's aiosmtpd), stopped
// when the object goes.
class SmtpSink {
public:
    explicit SmtpSink(const SinkOptions& options);
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    int Port() const { return m_port; }
    std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }

    // The messages kept so far, in order of arrival.
    std::vector<ReceivedMessage> Messages() const;
    // Everything the sink printed on its standard error (its own log).
    std::string Log();

private:
    testsupport::TempFolder m_folder;
    platform::ChildProcess m_process;
    int m_port = 0;
    std::string m_log;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

}  // namespace mailtest
