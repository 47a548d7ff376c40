/*
 * Checks the mail helpers without any network: turning a server setting into a URL, splitting
 * recipient lists, building the message text, spotting line breaks in addresses, reading the
 * timeout setting, and the transcript that records a conversation with the login left out and the
 * password masked. Each table test runs every row and prints the input on failure, so one bad row
 * does not hide the others.
 */
#include "mail/mail_message.h"
#include "mail/mail_transcript.h"

#include <gtest/gtest.h>

TEST(MailServerUrl, AddsSmtpOnlyWithoutAScheme)
{
    const struct {
        const char* server;
        const char* url;
    } cases[] = {
        {"mail.example.com:25", "smtp://mail.example.com:25"},
        {"smtps://mail.example.com:465", "smtps://mail.example.com:465"},
        {"smtp://127.0.0.1:2525", "smtp://127.0.0.1:2525"},
        {"Smtp2://host", "Smtp2://host"},
        {"://host", "smtp://://host"},          // a scheme needs at least one character
        {"smtp+tls://host", "smtp://smtp+tls://host"},  // only letters and digits make a scheme
        {"host:25/smtp://x", "smtp://host:25/smtp://x"},  // only at the start
        {"", "smtp://"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailServerUrl(c.server), c.url) << c.server;
}

TEST(SplitRecipients, SplitsAtCommasAndSemicolonsAndKeepsBlanks)
{
    using List = std::vector<std::string>;
    // Pieces between commas and semicolons are kept as written, blanks included; only empty pieces
    // are dropped, so ";;" and "" give no recipient while " " gives one.
    const struct {
        const char* text;
        List list;
    } cases[] = {
        {"a@x.y", {"a@x.y"}},
        {"a@x.y;b@x.y,c@x.y", {"a@x.y", "b@x.y", "c@x.y"}},
        {";;a@x.y;;", {"a@x.y"}},
        {" a@x.y ; b@x.y", {" a@x.y ", " b@x.y"}},
        {";;", {}},
        {",;,", {}},
        {"", {}},
        {" ", {" "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitRecipients(c.text), c.list) << c.text;
}

TEST(BuildMailMessage, IsTheThreeHeadersAnEmptyLineAndTheBodyUnchanged)
{
    // Each header ends in CR LF and an empty line separates the headers from the body, whose bytes
    // pass through untouched, bare LF and non-ASCII bytes included.
    EXPECT_EQ(BuildMailMessage("from@x.y", "a@x.y; b@x.y", "Backup of Documents", "line 1\r\nline 2\n\xc3\xa9"),
              "From: from@x.y\r\nTo: a@x.y; b@x.y\r\nSubject: Backup of Documents\r\n\r\nline 1\r\nline 2\n\xc3\xa9");
    EXPECT_EQ(BuildMailMessage("", "", "", ""), "From: \r\nTo: \r\nSubject: \r\n\r\n");
}

TEST(BuildMailMessage, ALineBreakInTheSubjectCannotAddAHeader)
{
    // The CR LF in the subject become two blanks, so "Bcc:" stays inside the Subject line.
    EXPECT_EQ(BuildMailMessage("f@x.y", "t@x.y", "Report\r\nBcc: other@x.y", "body"),
              "From: f@x.y\r\nTo: t@x.y\r\nSubject: Report  Bcc: other@x.y\r\n\r\nbody");
}

TEST(HasCommandBreak, FindsCarriageReturnLineFeedAndNul)
{
    EXPECT_FALSE(HasCommandBreak("a@x.y; b@x.y\t"));
    EXPECT_TRUE(HasCommandBreak("a@x.y\r\nRCPT TO:<b@x.y>"));
    EXPECT_TRUE(HasCommandBreak("a@x.y\n"));
    EXPECT_TRUE(HasCommandBreak("a@x.y\r"));
    // The length 7 keeps the NUL and the byte after it inside the string; built from the literal
    // alone, the string would end at the NUL.
    EXPECT_TRUE(HasCommandBreak(std::string("a@x.y\0b", 7)));
}

TEST(MailTimeoutSeconds, ReadsLikeAtoiAndNeverGoesBelowTwenty)
{
    // Read as atoi does: leading blanks skipped and trailing text ignored (" 45s" gives 45).
    // Results below 20, including 0 from unreadable text, become 20, and a value too large for an
    // int is capped at 2147483647.
    const struct {
        const char* setting;
        long seconds;
    } cases[] = {
        {"120", 120}, {"5", 20}, {"abc", 20}, {"", 20}, {"-30", 20}, {"20", 20},
        {"21", 21},   {" 45s", 45}, {"99999999999999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailTimeoutSeconds(c.setting), c.seconds) << c.setting;
}

namespace {

// Passes the string's size, so bytes after a NUL reach the transcript too.
void Feed(MailTranscript& transcript, curl_infotype type, const std::string& data)
{
    transcript.Add(type, data.data(), data.size());
}

}  // namespace

TEST(MailTranscript, LeavesOutTheLoginExchangeAndKeepsTheRest)
{
    std::vector<std::string> lines;
    MailTranscript transcript(lines, "s3cret-pw");
    Feed(transcript, CURLINFO_HEADER_OUT, "EHLO host\r\n");
    Feed(transcript, CURLINFO_HEADER_OUT, "AUTH LOGIN\r\n");
    Feed(transcript, CURLINFO_HEADER_IN, "334 VXNlcm5hbWU6\r\n");
    Feed(transcript, CURLINFO_HEADER_OUT, "bWFpbGVy\r\n");
    Feed(transcript, CURLINFO_HEADER_IN, "334 UGFzc3dvcmQ6\r\n");
    Feed(transcript, CURLINFO_HEADER_OUT, "czNjcmV0LXB3\r\n");
    Feed(transcript, CURLINFO_HEADER_IN, "235 Authentication successful\r\n");
    Feed(transcript, CURLINFO_HEADER_OUT, "MAIL FROM:<f@x.y>\r\n");
    Feed(transcript, CURLINFO_HEADER_OUT, "auth plain AGEAYg==\r\n");  // any letter case
    Feed(transcript, CURLINFO_HEADER_IN, "535 no\r\n");
    Feed(transcript, CURLINFO_HEADER_OUT, "QUIT\r\n");
    // Each kept line has its CR LF turned into two blanks. The client's AUTH commands and the
    // lines it sends after them are gone, while every server reply stays, the 334 prompts and the
    // 535 refusal included; lines sent after the server's final reply, such as MAIL FROM and QUIT,
    // are kept again.
    EXPECT_EQ(lines, (std::vector<std::string>{"EHLO host  ", "334 VXNlcm5hbWU6  ", "334 UGFzc3dvcmQ6  ",
                                               "235 Authentication successful  ", "MAIL FROM:<f@x.y>  ",
                                               "535 no  ", "QUIT  "}));
}

TEST(MailTranscript, ShowsBytesOutside32To127AsBlanksAndLibraryTextAsIs)
{
    std::vector<std::string> lines;
    MailTranscript transcript(lines, "");
    Feed(transcript, CURLINFO_TEXT, "Connected to 127.0.0.1\n");
    Feed(transcript, CURLINFO_DATA_OUT, "caf\xc3\xa9\t\x7f~\r\n");
    Feed(transcript, CURLINFO_SSL_DATA_IN, std::string("\x16\x03\x01\0A", 5));
    // Library text keeps its own line end. In the data line, the two non-ASCII bytes and the tab
    // become three blanks while byte 127 stays; of the five raw bytes only the last, 'A', is in
    // range, so four blanks come before it.
    EXPECT_EQ(lines, (std::vector<std::string>{"Connected to 127.0.0.1\n", "caf   \x7f~  ", "    A"}));
}

TEST(MailTranscript, MasksThePasswordWhereverItTurnsUp)
{
    std::vector<std::string> lines;
    MailTranscript transcript(lines, "pa\xc3\xa9ss");
    Feed(transcript, CURLINFO_HEADER_IN, "535 wrong password pa\xc3\xa9ss for you\r\n");
    Feed(transcript, CURLINFO_TEXT, "pa\xc3\xa9sspa\xc3\xa9ss\n");
    // The mask is four stars whatever the password's length (six bytes here), and two copies in a
    // row give eight stars.
    EXPECT_EQ(lines, (std::vector<std::string>{"535 wrong password **** for you  ", "********\n"}));
}
