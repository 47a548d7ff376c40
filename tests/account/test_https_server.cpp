/*
 * Makes openssl certificates for a local HTTPS test server and runs that server as a child
 * process, which tests steer through a JSON configuration file and inspect through its request
 * log. MakeTestCertificates comes first, because Start needs its certificate and key files. Start
 * writes an initial answer, launches the script, then waits for the script to write its port file.
 * Configure and AnswerWith can then change the answer between requests, and Requests reads the log
 * back. Stop, which the destructor also calls, kills the child and waits for it.
 */
#include "account/test_https_server.h"

#include "platform/file_util.h"
#include "support/test_env.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace testsupport {

namespace {

// On failure the message names the tool and its first argument, for example "openssl req failed
// (1): " followed by the captured error output. This means argv must have at least two entries.
bool RunTool(const std::vector<std::string>& argv, std::string& error)
{
    const platform::CapturedRun run = platform::RunAndCapture(argv);
    if (run.exitCode == 0)
        return true;
    error = argv[0] + " " + argv[1] + " failed (" + std::to_string(run.exitCode) + "): " + run.error + run.startError;
    return false;
}

// Makes a self-signed CA with an unencrypted key, valid for two days, as name.key and name.pem in
// folder.
bool MakeCa(const std::string& folder, const std::string& name, std::string& error)
{
    return RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", folder + "/" + name + ".key", "-out", folder + "/" + name + ".pem", "-days", "2",
                    "-subj", "/CN=MERIDOX test " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"},
                   error);
}

// Falls back to ".", so the server script path is then taken relative to the working directory.
std::string SourceFolder()
{
    const char* source = std::getenv("MERIDOX_SOURCE_DIR");
    return source ? source : ".";
}

}  // namespace

bool MakeTestCertificates(const std::string& folder, TestCertificates& certificates, std::string& error)
{
    // The paths are filled in before any tool runs, so after a failure they can name files that
    // were never made.
    certificates.caFile = folder + "/ca.pem";
    certificates.otherCaFile = folder + "/other-ca.pem";
    certificates.certFile = folder + "/server.pem";
    certificates.keyFile = folder + "/server.key";
    WriteFile(folder + "/server.ext",
              "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
              "extendedKeyUsage=serverAuth\n");
    // The chain stops at the first failing step, leaving that step's message in error. The order
    // matters, because the server certificate is signed with ca.key from the first MakeCa.
    return MakeCa(folder, "ca", error) && MakeCa(folder, "other-ca", error) &&
           RunTool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    certificates.keyFile, "-out", folder + "/server.csr", "-subj", "/CN=127.0.0.1"},
                   error) &&
           RunTool({"openssl", "x509", "-req", "-in", folder + "/server.csr", "-CA", certificates.caFile, "-CAkey",
                    folder + "/ca.key", "-CAcreateserial", "-out", certificates.certFile, "-days", "2", "-extfile",
                    folder + "/server.ext"},
                   error);
}

TestHttpsServer::~TestHttpsServer()
{
    Stop();
}

bool TestHttpsServer::Start(const TestCertificates& certificates, const std::string& folder, std::string& error)
{
    m_folder = folder;
    platform::MakeFolders(folder);
    // config.json holds a status 200 answer with body "{}" before the script starts.
    AnswerWith("{}");
    const std::string portFile = folder + "/port";
    if (!m_process.Start({"/usr/bin/python3", SourceFolder() + "/tests/account/account_test_server.py",
                          certificates.certFile, certificates.keyFile, folder + "/config.json", portFile,
                          folder + "/requests.log"},
                         {}, &error))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 20 ms. It fails if the child exits or 20 seconds pass, and reports up to 65536
    // bytes of the child's error output.
    while (!platform::IsFile(portFile)) {
        int code = 0;
        if (m_process.TryWait(&code) || std::chrono::steady_clock::now() > deadline) {
            std::string output;
            m_process.ReadAvailable(platform::ChildProcess::Stream::Error, output, 65536);
            error = "the test server did not start: " + output;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // atoi yields 0 for text it cannot read, so Start then returns false.
    m_port = std::atoi(ReadFile(portFile).c_str());
    return m_port > 0;
}

void TestHttpsServer::Stop()
{
    // Only a started, still-running child is killed, so a second call, such as the one from the
    // destructor after Stop, does nothing.
    if (m_process.Started() && !m_process.Exited()) {
        m_process.Kill();
        m_process.Wait();
    }
}

void TestHttpsServer::Configure(const nlohmann::json& config)
{
    // The configuration file is written with mode 0600.
    platform::WriteFileAtomically(m_folder + "/config.json", config.dump(), nullptr, 0600);
}

void TestHttpsServer::AnswerWith(const std::string& body, int status)
{
    // As hexadecimal, so bodies that are not UTF-8 reach the server too.
    static const char digits[] = "0123456789abcdef";
    // Each byte becomes two lowercase hex digits, high nibble first: "{}" (0x7B 0x7D) becomes
    // "7b7d".
    std::string hex;
    for (const unsigned char byte : body) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    Configure({{"status", status}, {"body_hex", hex}});
}

std::string TestHttpsServer::BaseURL() const
{
    // m_port is 0 until Start has succeeded, so before that the URL ends in ":0/".
    return "https://127.0.0.1:" + std::to_string(m_port) + "/";
}

std::vector<nlohmann::json> TestHttpsServer::Requests() const
{
    std::vector<nlohmann::json> requests;
    // A missing log gives an empty list. Every non-empty line must hold one JSON value, or parse
    // throws.
    std::ifstream log(m_folder + "/requests.log");
    for (std::string line; std::getline(log, line);)
        if (!line.empty())
            requests.push_back(nlohmann::json::parse(line));
    return requests;
}

}  // namespace testsupport
