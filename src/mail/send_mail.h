#pragma once

#include <string>
#include <vector>

// Sends one message over SMTP and waits for the answer (the caller shows a busy cursor).
// Returns the empty text when the server accepted the message, otherwise why not: "No
// valid email address specified", "Failed to initialize email client", or the transfer
// library's own description of the failure (connection, TLS, login, sender, recipient,
// time-out). `transcript` receives the conversation, without the login exchange, for the
// caller to show when sending failed.
//
// `server` is a URL ("smtp://host:587", "smtps://host:465") or a bare "host:port", which
// gets "smtp://". TLS is always verified, against the system's CAs plus the PEM file that
// $MERIDOX_CA_FILE names. With a user name and a password the connection must be
// encrypted (STARTTLS or smtps), so the login never travels in the clear; without them
// STARTTLS is used when the server offers it. The connection phase is limited to 30
// seconds and the whole transfer to the "SendEmailTimeout" setting (default 120, never
// below 20).
std::string SendMail(const std::string& server, const std::string& user, const std::string& password,
                     const std::string& from, const std::string& recipients, const std::string& subject,
                     const std::string& body, std::vector<std::string>& transcript);

// The same with the "SendEmailTimeout" text given, for a caller on another thread than
// the one that reads the settings.
std::string SendMail(const std::string& server, const std::string& user, const std::string& password,
                     const std::string& from, const std::string& recipients, const std::string& subject,
                     const std::string& body, std::vector<std::string>& transcript, const std::string& timeoutSetting);
