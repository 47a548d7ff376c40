/*
 * Starts and stops the helpers that the mail tests talk to: a certificate script, and an SMTP
 * server run as a Python child process over a temporary folder. The server writes its port to a
 * file once it is ready and saves each message it receives as a numbered pair of files, which
 * Messages reads back; Log collects its standard error. ScopedEnv sets an environment variable and
 * puts the old state back when it goes.
 */
#include "mail/smtp_server.h"

#include "platform/file_util.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <stdexcept>
#include <thread>

namespace mailtest {
namespace {

std::string SourceDir()
{
    // The source folder comes from the environment set by the test runner; without it no script
    // can be found, so the test fails at once.
    const char* dir = std::getenv("MERIDOX_SOURCE_DIR");
    if (!dir || !*dir)
        throw std::runtime_error("MERIDOX_SOURCE_DIR is not set (run the test through ctest)");
    return dir;
}

// Polls until the condition holds; the deadline only bounds a broken run.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds deadline = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Checks every 10 ms; past the deadline the condition gets one last look, so a late success
    // still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

Certificates::Certificates(const std::string& folder)
{
    const auto run = platform::RunAndCapture({"/bin/bash", SourceDir() + "/standin/service/make-certs.sh", folder});
    if (run.exitCode != 0)
        throw std::runtime_error("make-certs.sh failed: " + run.error + run.startError);
    ca = folder + "/ca.pem";
    cert = folder + "/server.pem";
    key = folder + "/server.key";
}

SmtpSink::SmtpSink(const SinkOptions& options)
{
    const std::string portFile = m_folder / "port";
    std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/standin/service/smtp_sink.py",
                                      "--dir", m_folder / "messages", "--port-file", portFile};
    if (options.tls) {
        argv.insert(argv.end(), {"--tls-cert", options.tls->cert, "--tls-key", options.tls->key});
        if (options.requireStartTls)
            argv.push_back("--require-starttls");
    }
    if (!options.user.empty())
        argv.insert(argv.end(), {"--auth-user", options.user, "--auth-password", options.password});
    if (options.authRequired)
        argv.push_back("--auth-required");
    if (options.authRequireTls)
        argv.push_back("--auth-require-tls");
    std::string error;
    if (!m_process.Start(argv, {}, &error))
        throw std::runtime_error("cannot start the SMTP sink: " + error);
    // Waits for the port file or for the child to end; a child that ended without writing the file
    // has failed, and its log goes into the exception.
    if (!WaitUntil([&] { return platform::IsFile(portFile) || m_process.TryWait(nullptr); }) ||
        !platform::IsFile(portFile))
        throw std::runtime_error("the SMTP sink did not start: " + Log());
    m_port = std::atoi(testsupport::ReadFile(portFile).c_str());
}

SmtpSink::~SmtpSink()
{
    // Interrupted and then waited for, so the server does not outlive the object.
    m_process.Interrupt();
    m_process.Wait();
}

std::vector<ReceivedMessage> SmtpSink::Messages() const
{
    std::vector<ReceivedMessage> messages;
    // Files are numbered from 1 without gaps; the first missing number ends the list.
    for (int n = 1;; ++n) {
        char base[32];
        std::snprintf(base, sizeof base, "message-%06d", n);
        const std::string eml = m_folder / "messages" + "/" + base + ".eml";
        if (!platform::IsFile(eml))
            break;
        ReceivedMessage message;
        message.data = testsupport::ReadFile(eml);
        message.envelope = nlohmann::json::parse(testsupport::ReadFile(m_folder / "messages" + "/" + base + ".json"));
        messages.push_back(std::move(message));
    }
    return messages;
}

std::string SmtpSink::Log()
{
    // Reads standard error in chunks of up to 65536 bytes until nothing is left, appending to
    // m_log so that earlier output stays.
    while (m_process.ReadAvailable(platform::ChildProcess::Stream::Error, m_log, 65536) > 0) {
    }
    return m_log;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name)
{
    // Remembers whether the variable existed, so the destructor can unset one that did not exist
    // instead of leaving it empty.
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

}  // namespace mailtest
