#include "mail/mail_transcript.h"

#include <cctype>

namespace {

void MakePrintable(std::string& text)
{
    for (char& c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 127)
            c = ' ';
    }
}

bool StartsWithAuthCommand(const char* data, size_t size)
{
    static const char kAuth[] = "AUTH";
    if (size < 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        if (std::toupper(static_cast<unsigned char>(data[i])) != kAuth[i])
            return false;
    }
    return size == 4 || data[4] == ' ' || data[4] == '\r' || data[4] == '\n';
}

}  // namespace

MailTranscript::MailTranscript(std::vector<std::string>& lines, std::string password)
    : m_lines(lines), m_password(std::move(password))
{
}

void MailTranscript::Add(curl_infotype type, const char* data, size_t size)
{
    switch (type) {
    case CURLINFO_TEXT:
        Keep(std::string(data, size), false);
        return;
    case CURLINFO_HEADER_OUT:
        // The AUTH command carries the initial response (user and password in base64 for
        // PLAIN); every later client line up to the server's final answer is a response
        // to a challenge (LOGIN sends the password alone).
        if (StartsWithAuthCommand(data, size))
            m_inLogin = true;
        if (m_inLogin)
            return;
        Keep(std::string(data, size), true);
        return;
    case CURLINFO_HEADER_IN:
        // 334 is a challenge: the client answers it next. Any other reply ends the login.
        if (m_inLogin && !(size >= 3 && data[0] == '3' && data[1] == '3' && data[2] == '4'))
            m_inLogin = false;
        Keep(std::string(data, size), true);
        return;
    case CURLINFO_DATA_IN:
    case CURLINFO_DATA_OUT:
    case CURLINFO_SSL_DATA_IN:
    case CURLINFO_SSL_DATA_OUT:
        Keep(std::string(data, size), true);
        return;
    default:
        return;
    }
}

void MailTranscript::Keep(std::string text, bool printable)
{
    if (!m_password.empty()) {
        for (size_t at = text.find(m_password); at != std::string::npos; at = text.find(m_password, at + 4))
            text.replace(at, m_password.size(), "****");
    }
    if (printable)
        MakePrintable(text);
    m_lines.push_back(std::move(text));
}

int MailTranscript::Collect(CURL*, curl_infotype type, char* data, size_t size, void* transcript)
{
    static_cast<MailTranscript*>(transcript)->Add(type, data, size);
    return 0;
}
