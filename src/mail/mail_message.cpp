/*
 * Builds the text parts of a report e-mail without touching the network: the server URL, the
 * recipient list, the message, the timeout and a line-break check.
 */
#include "mail/mail_message.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool IsAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string MailServerUrl(const std::string& server)
{
    // A scheme is one or more ASCII letters or digits followed by "://".
    size_t i = 0;
    while (i < server.size() && IsAsciiAlnum(server[i]))
        ++i;
    if (i > 0 && server.compare(i, 3, "://") == 0)
        return server;
    return "smtp://" + server;
}

std::vector<std::string> SplitRecipients(const std::string& recipients)
{
    std::vector<std::string> list;
    std::string piece;
    for (char c : recipients) {
        if (c == ',' || c == ';') {
            if (!piece.empty())
                list.push_back(piece);
            // A separator always ends the current piece, so "a,,b" yields two entries.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        list.push_back(piece);
    return list;
}

std::string BuildMailMessage(const std::string& from, const std::string& to, const std::string& subject,
                             const std::string& body)
{
    std::string oneLineSubject = subject;
    for (char& c : oneLineSubject) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    std::string message;
    // The 32 extra bytes cover the three header labels (19 bytes) and four CRLF pairs (8 bytes).
    message.reserve(from.size() + to.size() + oneLineSubject.size() + body.size() + 32);
    message += "From: " + from + "\r\n";
    message += "To: " + to + "\r\n";
    message += "Subject: " + oneLineSubject + "\r\n";
    message += "\r\n";
    message += body;
    return message;
}

bool HasCommandBreak(const std::string& text)
{
    // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

long MailTimeoutSeconds(const std::string& setting)
{
    // atoi's reading (leading blanks, a sign, digits; anything else ends it), without its
    // undefined overflow.
    errno = 0;
    long seconds = std::strtol(setting.c_str(), nullptr, 10);
    // On overflow strtol returns LONG_MIN or LONG_MAX, which become 0 or INT_MAX; the 0 then rises
    // to the 20-second minimum.
    if (errno == ERANGE)
        seconds = seconds < 0 ? 0 : INT_MAX;
    if (seconds > INT_MAX)
        seconds = INT_MAX;
    return seconds < kMailMinimumTimeoutSeconds ? kMailMinimumTimeoutSeconds : seconds;
}
