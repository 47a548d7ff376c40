#pragma once

#include "platform/child_process.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace testsupport {

// Certificates made with openssl for a test: a CA, a server certificate for 127.0.0.1
// (in its subject alternative names) signed by it, and a second CA that signed nothing.
struct TestCertificates {
    std::string caFile;
    std::string otherCaFile;
    std::string certFile;
    std::string keyFile;
};
bool MakeTestCertificates(const std::string& folder, TestCertificates& certificates, std::string& error);

// tests/account/account_test_server.py as a child process on 127.0.0.1 and a free port;
// it answers as its configuration says (re-read on every request) and logs the requests.
class TestHttpsServer {
public:
    TestHttpsServer() = default;
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    bool Start(const TestCertificates& certificates, const std::string& folder, std::string& error);
    void Stop();

    // {"status", "body", "content_type", "silent", "require", "refused_body"}
    void Configure(const nlohmann::json& config);
    void AnswerWith(const std::string& body, int status = 200);

    int Port() const { return m_port; }
    std::string BaseURL() const;  // https://127.0.0.1:<port>/
    // The requests so far, oldest first: {"path", "query": {...}, "user_agent"}.
    std::vector<nlohmann::json> Requests() const;

private:
    platform::ChildProcess m_process;
    std::string m_folder;
    int m_port = 0;
};

}  // namespace testsupport
