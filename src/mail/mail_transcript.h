#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

// Collects the transfer library's debug reports as readable lines for the log view: its
// own informational texts as they are, protocol and data bytes with every byte outside
// 32..127 shown as a blank. What the client sends while logging in (the AUTH command and
// its answers to the server's challenges) is left out, and the password is masked
// wherever else it might turn up, so the transcript can be shown and kept safely.
class MailTranscript {
public:
    MailTranscript(std::vector<std::string>& lines, std::string password);

    void Add(curl_infotype type, const char* data, size_t size);

    // CURLOPT_DEBUGFUNCTION with this object as CURLOPT_DEBUGDATA.
    static int Collect(CURL* handle, curl_infotype type, char* data, size_t size, void* transcript);

private:
    void Keep(std::string text, bool printable);

    std::vector<std::string>& m_lines;
    std::string m_password;
    bool m_inLogin = false;
};
