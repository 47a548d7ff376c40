#include "platform/https_client.h"

#include "platform/file_util.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

namespace {

const char kAddressPlaceholder[] = "<address>";
const char kSecretPlaceholder[] = "***";

void InitCurlOnce()
{
    // Before any handle exists and on the GUI thread; later calls would be no-ops anyway.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result;
}

// Shared with Collect through CURLOPT_WRITEDATA. `body` is the response string and `limit` its
// largest allowed size. `overflow` tells HttpsGet afterwards why the write error happened.
struct Sink {
    std::string* body;
    size_t limit;
    bool overflow = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    // Example: with limit 10 and 8 bytes already held, a 4-byte chunk is refused whole and nothing
    // of it is appended.
    if (sink->body->size() + bytes > sink->limit) {
        sink->overflow = true;
        return 0;  // makes the transfer fail with a write error
    }
    sink->body->append(data, bytes);
    return bytes;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    if (what.empty())
        return;
    // The search resumes after the inserted text, so a replacement that itself contains `what` is
    // not matched again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

bool IsSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// Every "scheme://rest" up to the next blank or quote becomes the placeholder.
void ReplaceAddresses(std::string& text)
{
    size_t from = 0;
    for (size_t mark = text.find("://", from); mark != std::string::npos; mark = text.find("://", from)) {
        size_t begin = mark;
        while (begin > 0 && IsSchemeChar(text[begin - 1]))
            --begin;
        size_t end = mark + 3;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '"' &&
               text[end] != '\'')
            ++end;
        text.replace(begin, end - begin, kAddressPlaceholder);
        // Scanning resumes right after the inserted placeholder, so it is not examined again.
        from = begin + sizeof(kAddressPlaceholder) - 1;
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' counts only when two hex digits follow it, so "%4" at the end or "%zz" is copied
        // unchanged. A '+' becomes a space, as in form encoding.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// What of an address may be secret: the query, its values raw and decoded, and
// the path with the query.
std::vector<std::string> SensitiveParts(const std::string& url)
{
    std::vector<std::string> parts;
    const size_t query = url.find('?');
    if (query == std::string::npos)
        return parts;
    const size_t hostStart = url.find("://");
    const size_t path = hostStart == std::string::npos ? std::string::npos : url.find('/', hostStart + 3);
    if (path != std::string::npos && path < query)
        parts.push_back(url.substr(path));
    parts.push_back(url.substr(query + 1));
    size_t start = query + 1;
    // Using <= also visits an empty last pair after a trailing '&'. Example:
    // "?user=bob&key=abcd%21" yields "user=bob&key=abcd%21", "abcd%21" and "abcd!". "bob" is left
    // out because values shorter than four characters are skipped.
    while (start <= url.size()) {
        size_t end = url.find('&', start);
        if (end == std::string::npos)
            end = url.size();
        const std::string pair = url.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            const std::string raw = pair.substr(equals + 1);
            for (const std::string& value : {raw, PercentDecode(raw)})
                if (value.size() >= 4)
                    parts.push_back(value);
        }
        start = end + 1;
    }
    return parts;
}

std::string TrimTrailingNewlines(std::string text)
{
    // Trailing spaces are removed along with CR and LF.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

std::string PercentEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // Working on the unsigned byte keeps values above 127 in range for the hex table. For
        // example, space becomes "%20" and byte 0xC3 becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string ScrubErrorText(const std::string& text, const std::string& url)
{
    std::string out = text;
    // The order matters. The whole URL goes first so it becomes one placeholder; then other
    // addresses; then leftover fragments, such as a query value quoted in decoded form.
    ReplaceAll(out, url, kAddressPlaceholder);
    ReplaceAddresses(out);
    for (const std::string& part : SensitiveParts(url))
        ReplaceAll(out, part, kSecretPlaceholder);
    return out;
}

bool TrustedCaBundle(const std::string& systemBundlePath, std::string& pem, std::string& error)
{
    pem.clear();
    const char* extraPath = std::getenv(kExtraCaFileVariable);
    // When the variable is unset or empty, pem stays empty and the result is true, so curl keeps
    // its built-in CA settings.
    if (!extraPath || !*extraPath)
        return true;
    std::string extra;
    std::string reason;
    if (!ReadWholeFile(extraPath, extra, &reason)) {
        // The reason names the file.
        error = std::string("Cannot read the CA certificate file named by ") + kExtraCaFileVariable + ": " + reason;
        return false;
    }
    // The system bundle may be missing on a trimmed system; the CA folder still serves then.
    std::string system;
    // A failure to read the system bundle is ignored; pem then holds only the extra file.
    if (!systemBundlePath.empty())
        ReadWholeFile(systemBundlePath, system, nullptr);
    pem = system;
    // A newline is added so the system bundle's last line and the extra file's first line are not
    // joined.
    if (!pem.empty() && pem.back() != '\n')
        pem += '\n';
    pem += extra;
    return true;
}

bool VerifyServerCertificate(void* transfer, std::string& error)
{
    CURL* handle = static_cast<CURL*>(transfer);
    // The built-in bundle is where the system CAs are; a blob replaces it, so the blob
    // carries both it and the extra file.
    char* systemBundle = nullptr;
    // CURLINFO_CAINFO gives the build's default bundle path, or null when there is none; null
    // becomes an empty path.
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &systemBundle);
    std::string caPem;
    if (!TrustedCaBundle(systemBundle ? systemBundle : "", caPem, error))
        return false;
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caPem.empty()) {
        curl_blob caBlob{};
        caBlob.data = caPem.data();
        caBlob.len = caPem.size();
        // CURL_BLOB_COPY makes libcurl copy the data, so caPem may be destroyed when this function
        // returns.
        caBlob.flags = CURL_BLOB_COPY;
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &caBlob);
    }
    return true;
}

namespace {

// libcurl reports progress at least once a second, also while nothing moves.
int StopWhenCancelled(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancelled = static_cast<const std::atomic<bool>*>(data);
    // Returning nonzero makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which HttpsGet turns
    // into kHttpsCancelledText.
    return cancelled->load() ? 1 : 0;
}

}  // namespace

HttpsResponse HttpsGet(const HttpsRequest& request)
{
    HttpsResponse response;
    InitCurlOnce();
    // The deleter frees the handle on every return path.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        response.outcome = HttpsResponse::Outcome::ClientInitFailed;
        return response;
    }
    CURL* handle = curl.get();

    // This stops before any connection when the extra CA file cannot be read. The outcome stays
    // TransferFailed, with TrustedCaBundle's reason as the error.
    if (!VerifyServerCertificate(handle, response.error))
        return response;

    // The buffer is zeroed, so when libcurl writes no detail it stays an empty string and the
    // code's generic text is used.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    Sink sink{&response.body, request.maxBodyBytes};

    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // Only https is allowed. With FOLLOWLOCATION off, a 3xx answer comes back as Received with its
    // status.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.totalTimeoutSeconds);
    // No signals from name resolution time-outs in a GUI process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (request.cancelled) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, StopWhenCancelled);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancelled));
        // NOPROGRESS must be off, or libcurl never calls the progress function.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        response.outcome = HttpsResponse::Outcome::TransferFailed;
        // A partial body from a failed transfer is dropped.
        response.body.clear();
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            response.error = kHttpsCancelledText;
        } else if (sink.overflow) {
            response.error = "The server's answer is larger than " + std::to_string(request.maxBodyBytes) + " bytes";
        } else {
            // The buffer says more than the code's text (which host, which certificate
            // problem, how long it waited), but may quote the address.
            const std::string detail = TrimTrailingNewlines(errorBuffer);
            response.error = ScrubErrorText(detail.empty() ? curl_easy_strerror(code) : detail, request.url);
        }
        return response;
    }
    response.outcome = HttpsResponse::Outcome::Received;
    // Any HTTP status, 4xx and 5xx included, is reported as Received; the caller judges the
    // status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace platform
