#pragma once

#include <cstdint>
#include <string_view>

// The engine lines that the restore dialog reads, matched by hand because a listing can
// run to millions of lines. Each function gives what a POSIX extended regular expression
// search for the quoted pattern gives (case-sensitive, anywhere in the line, the leftmost
// match and then the longest, earlier groups longest first). [[:space:]] is ASCII white
// space. The views point into `line`.

// "SNAPSHOT_FILE[[:space:]]+([0-9]+) ([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})
//  ([0-9a-fA-F]+)?[[:space:]]+(.+)"
struct SnapshotFileFields {
    std::string_view size;  // bytes, as printed
    std::string_view time;  // "YYYY-MM-DD HH:MM:SS"
    std::string_view hash;  // empty for folders
    std::string_view path;  // relative to the repository; a folder's ends in "/"
};
bool MatchSnapshotFile(std::string_view line, SnapshotFileFields& fields);

// "SNAPSHOT_ENTRIES[[:space:]]+Entries: ([0-9]+)": the number of entries announced.
bool MatchSnapshotEntries(std::string_view line, std::string_view& count);

// "DOWNLOAD_PROGRESS Downloaded chunk [0-9]+ size [0-9]+, (.+) ([0-9]+\.[0-9])%":
// `text` the rate and time left as printed, `percent` e.g. "42.5".
bool MatchDownloadProgress(std::string_view line, std::string_view& text, std::string_view& percent);

// A number as a text field or a token gives it: optional leading white space and sign,
// then the digits up to the first other character; no digits give 0. Values beyond the
// 32-bit range stop at its ends.
int32_t ReadLeadingInt(std::string_view text);

// The revision number of a revision description ("revision 12 created at ..."): its
// second token (tokens split at blanks, tabs, carriage returns and line feeds) read with
// ReadLeadingInt; 0 when there is no second token.
int32_t RevisionNumberOf(std::string_view description);
