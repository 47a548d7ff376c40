#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace platform {

// Time limits of a request. A dead service (nothing listening behind a silent firewall)
// is given up after the connect limit; one that accepts and then stays silent, or
// trickles, after the total limit. The GUI thread waits for a request, so these bound
// how long the application can be frozen by the network.
inline constexpr long kHttpsConnectTimeoutSeconds = 10;
inline constexpr long kHttpsTotalTimeoutSeconds = 30;
// Larger answers are refused rather than kept in memory: service answers and token
// files are a few kilobytes.
inline constexpr size_t kHttpsMaxBodyBytes = 4 * 1024 * 1024;

// The environment variable that names an extra PEM file of trusted CA certificates,
// trusted in addition to the system's (a private service, a test server).
inline constexpr char kExtraCaFileVariable[] = "MERIDOX_CA_FILE";

struct HttpsRequest {
    std::string url;  // https only; other schemes are refused
    std::string userAgent;
    long connectTimeoutSeconds = kHttpsConnectTimeoutSeconds;
    long totalTimeoutSeconds = kHttpsTotalTimeoutSeconds;
    size_t maxBodyBytes = kHttpsMaxBodyBytes;
    // When given and set (from any thread), the transfer is given up within about a
    // second, failing with kHttpsCancelledText: a user who stops waiting is not held to
    // the time limits.
    const std::atomic<bool>* cancelled = nullptr;
};

inline constexpr char kHttpsCancelledText[] = "The request was cancelled";

struct HttpsResponse {
    enum class Outcome {
        Received,          // an answer came; `status` and `body` hold it, whatever the status
        ClientInitFailed,  // no transfer handle could be made
        TransferFailed,    // `error` says why
    };
    Outcome outcome = Outcome::TransferFailed;
    long status = 0;
    std::string body;
    // For TransferFailed: the transfer library's message. It never contains the request
    // address or any part of its query, which may carry a password.
    std::string error;

    bool Received() const { return outcome == Outcome::Received; }
};

// A GET request with the server's certificate and host name always verified against the
// system CAs plus $MERIDOX_CA_FILE. Redirects are not followed (the query may hold a
// password that must not travel on), and a proxy from the environment is honoured.
// Blocks until the answer is complete or a time limit passes.
HttpsResponse HttpsGet(const HttpsRequest& request);

// RFC 3986 percent-encoding: every byte except the unreserved A-Z a-z 0-9 - . _ ~ becomes
// %XX (upper-case hex), so a value cannot change the shape of a query.
std::string PercentEncode(const std::string& text);

// The CA certificates to trust as PEM text when $MERIDOX_CA_FILE is set: the system
// bundle at `systemBundlePath` followed by that file. Returns false with a reason when the
// extra file cannot be read; `pem` is left empty when the variable is unset or empty.
bool TrustedCaBundle(const std::string& systemBundlePath, std::string& pem, std::string& error);

// Sets a transfer (a libcurl easy handle) to verify the server's certificate and host name
// against the system's CAs and $MERIDOX_CA_FILE's. Returns false with the reason when the
// extra file cannot be read; the transfer must not be made then.
bool VerifyServerCertificate(void* transfer, std::string& error);

// Removes the request address from a transfer library message: the address itself, any
// other scheme://... text, and every query value of four or more characters, raw or
// encoded.
std::string ScrubErrorText(const std::string& text, const std::string& url);

}  // namespace platform
