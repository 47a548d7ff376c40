#pragma once

#include <string>
#include <vector>

// The pure parts of sending a report e-mail: no network, no settings.

// The server text itself when it starts with a scheme ("smtps://host:465"), otherwise
// "smtp://" in front of it.
std::string MailServerUrl(const std::string& server);

// The recipients text split at every "," and ";", empty pieces dropped. Blanks stay part
// of the pieces: what the user typed is what the server is asked for.
std::vector<std::string> SplitRecipients(const std::string& recipients);

// The message as it goes on the wire: "From:", "To:" and "Subject:" header lines, an
// empty line and the body unchanged (its line ends are the caller's business). A line
// break inside the subject becomes a blank, so a subject can never add header lines.
std::string BuildMailMessage(const std::string& from, const std::string& to, const std::string& subject,
                             const std::string& body);

// True when the text holds a byte that would end or split an SMTP command line (CR, LF or
// NUL). Such an address is refused: handed to the server it would let the text issue
// commands of its own (another RCPT TO, say).
bool HasCommandBreak(const std::string& text);

// The "SendEmailTimeout" setting as a transfer limit in seconds: its leading number like
// atoi, never below 20.
long MailTimeoutSeconds(const std::string& setting);

inline constexpr long kMailConnectTimeoutSeconds = 30;
inline constexpr long kMailMinimumTimeoutSeconds = 20;
