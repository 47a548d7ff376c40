/*
 * Sends one mail message through the transfer library's easy interface. The recipients are split
 * and checked and the whole message text is built first. A single handle is then set up with the
 * server, the TLS rules, an optional login, a transcript collector and a read callback that feeds
 * the message out of an UploadState. curl_easy_perform blocks until the server answers, and its
 * code becomes either an empty string or the library's error text. The shorter overload only reads
 * the timeout setting and passes it on.
 */
#include "mail/send_mail.h"

#include "core/settings.h"
#include "mail/mail_message.h"
#include "mail/mail_transcript.h"
#include "platform/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The message handed out to the transfer library piece by piece.
struct UploadState {
    std::string bytes;
    // Bytes already handed out; once this reaches bytes.size() every further read returns 0.
    size_t offset = 0;
};

// Copies as much of the rest as fits in size * count bytes: a 5000-byte message read into
// 4096-byte buffers gives 4096, then 904, then 0, and 0 ends the upload.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* state = static_cast<UploadState*>(userdata);
    const size_t room = size * count;
    if (room == 0 || state->offset >= state->bytes.size())
        return 0;
    const size_t n = std::min(room, state->bytes.size() - state->offset);
    std::memcpy(buffer, state->bytes.data() + state->offset, n);
    state->offset += n;
    return n;
}

// One deleter for both library objects, so each unique_ptr frees its resource on every early
// return below.
struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string SendMail(const std::string& server, const std::string& user, const std::string& password,
                     const std::string& from, const std::string& recipients, const std::string& subject,
                     const std::string& body, std::vector<std::string>& transcript)
{
    return SendMail(server, user, password, from, recipients, subject, body, transcript,
                    GetStringSetting("SendEmailTimeout", "120"));
}

std::string SendMail(const std::string& server, const std::string& user, const std::string& password,
                     const std::string& from, const std::string& recipients, const std::string& subject,
                     const std::string& body, std::vector<std::string>& transcript, const std::string& timeoutSetting)
{
    const std::string url = MailServerUrl(server);
    const std::vector<std::string> recipientList = SplitRecipients(recipients);
    // Checked before a handle exists, so a bad address never opens a connection.
    if (recipientList.empty())
        return "No valid email address specified";
    if (HasCommandBreak(from) || HasCommandBreak(recipients))
        return "Email address contains a line break";

    UploadState upload;
    upload.bytes = BuildMailMessage(from, recipients, subject, body);

    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle)
        return "Failed to initialize email client";
    CURL* curl = handle.get();

    std::string caError;
    if (!platform::VerifyServerCertificate(curl, caError))
        return caError;

    // A login needs both a user name and a password; with either one empty, no credentials are set
    // and the collector gets no password to mask.
    const bool login = !user.empty() && !password.empty();
    // Its address is the debug data, so it must outlive curl_easy_perform; it lives until the
    // function returns.
    MailTranscript collector(transcript, login ? password : std::string());

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only mail: a server text such as "file:///..." must not turn the upload into
    // something else.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // With a login, a server (or anyone on the way) that does not offer STARTTLS must not
    // get the password in the clear; without one, encryption is taken when offered.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (login) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &MailTranscript::Collect);
    // The library calls the debug function only while verbose output is on.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &collector);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());

    curl_slist* rawList = nullptr;
    for (const std::string& recipient : recipientList) {
        // On failure the append returns null and the old list stays allocated, so it is freed
        // here; it is not owned by a unique_ptr yet.
        curl_slist* grown = curl_slist_append(rawList, recipient.c_str());
        if (!grown) {
            curl_slist_free_all(rawList);
            return "Failed to initialize email client";
        }
        rawList = grown;
    }
    // Ownership passes to rcpt only once every recipient is in the list.
    std::unique_ptr<curl_slist, CurlFree> rcpt(rawList);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt.get());

    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kMailConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, MailTimeoutSeconds(timeoutSetting));
    // Time-outs by the clock alone, never by a signal: this runs on the GUI thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode result = curl_easy_perform(curl);
    rcpt.reset();
    handle.reset();
    if (result != CURLE_OK)
        return curl_easy_strerror(result);
    return std::string();
}
