// The hand-written matchers against the regular expressions they stand for: the toolkit's
// POSIX extended engine is the judge, on chosen lines and on many generated ones.
#include "restore/listing_patterns.h"
#include "jobpage/revision_descriptions.h"

#include <gtest/gtest.h>
#include <wx/regex.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Groups: size, modification time, an optional hexadecimal hash, and the path. When the hash is
// left out, its group takes no part and RegexGroups gives "" for it.
const char* const kFilePattern =
    "SNAPSHOT_FILE[[:space:]]+([0-9]+) ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
    "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]) ([0-9a-fA-F]+)?[[:space:]]+(.+)";
// The single group is the decimal count after "Entries: ".
const char* const kEntriesPattern = "SNAPSHOT_ENTRIES[[:space:]]+Entries: ([0-9]+)";
// Groups: the text after the comma, and the percentage with exactly one decimal before "%".
const char* const kProgressPattern = "DOWNLOAD_PROGRESS Downloaded chunk [0-9]+ size [0-9]+, (.+) ([0-9]+\\.[0-9])%";
// The line must begin with a timestamp that has fractional seconds and then "INFO SNAPSHOT_INFO".
// The group runs from a "revision N " to the end of the line.
const char* const kRevisionPattern =
    "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+ INFO SNAPSHOT_INFO .+ "
    "(revision [0-9]+ .+)";

// The groups of the regular expression's match, "" for a group that took no part.
std::optional<std::vector<std::string>> RegexGroups(const char* pattern, const std::string& line)
{
    // wxRE_EXTENDED selects POSIX extended syntax. A pattern that fails to compile is reported as
    // a failure, but the check still goes on.
    wxRegEx regex(pattern, wxRE_EXTENDED);
    EXPECT_TRUE(regex.IsValid());
    // The line is decoded from UTF-8, so offsets count characters. Mid followed by utf8_string
    // turns a group back into bytes that can be compared with the hand matcher's.
    const wxString text = wxString::FromUTF8(line);
    if (!regex.Matches(text))
        return std::nullopt;
    std::vector<std::string> groups;
    // Index 0 of the match is the whole match, so the groups are taken from 1 up to GetMatchCount.
    for (size_t i = 1; i < regex.GetMatchCount(); ++i) {
        size_t start = 0, length = 0;
        // A group that took no part fails GetMatch and is recorded as an empty string. This is how
        // an absent hash compares equal to the hand matcher's empty field.
        if (regex.GetMatch(&start, &length, i))
            groups.push_back(text.Mid(start, length).utf8_string());
        else
            groups.emplace_back();
    }
    return groups;
}

std::optional<std::vector<std::string>> HandFile(const std::string& line)
{
    SnapshotFileFields f;
    if (!MatchSnapshotFile(line, f))
        return std::nullopt;
    // The fields are placed in the regex's group order: size, time, hash, path.
    return std::vector<std::string>{std::string(f.size), std::string(f.time), std::string(f.hash), std::string(f.path)};
}

std::optional<std::vector<std::string>> HandEntries(const std::string& line)
{
    std::string_view count;
    if (!MatchSnapshotEntries(line, count))
        return std::nullopt;
    return std::vector<std::string>{std::string(count)};
}

std::optional<std::vector<std::string>> HandProgress(const std::string& line)
{
    std::string_view text, percent;
    if (!MatchDownloadProgress(line, text, percent))
        return std::nullopt;
    return std::vector<std::string>{std::string(text), std::string(percent)};
}

std::optional<std::vector<std::string>> HandRevision(const std::string& line)
{
    const auto description = MatchRevisionDescription(line);
    if (!description)
        return std::nullopt;
    return std::vector<std::string>{std::string(*description)};
}

using Hand = std::optional<std::vector<std::string>> (*)(const std::string&);

// Ties a name used in failure messages to a regular expression and to the hand matcher that must
// agree with it.
struct Matcher {
    const char* name;
    const char* pattern;
    Hand hand;
};

const Matcher kMatchers[] = {
    {"file", kFilePattern, HandFile},
    {"entries", kEntriesPattern, HandEntries},
    {"progress", kProgressPattern, HandProgress},
    {"revision", kRevisionPattern, HandRevision},
};

void ExpectSameAsRegex(const Matcher& m, const std::string& line)
{
    const auto expected = RegexGroups(m.pattern, line);
    const auto actual = m.hand(line);
    // Both sides must agree on whether the line matches at all. ASSERT returns on a disagreement,
    // so groups are compared only when both matched.
    ASSERT_EQ(expected.has_value(), actual.has_value()) << m.name << " on [" << line << "]";
    if (expected) {
        EXPECT_EQ(*expected, *actual) << m.name << " on [" << line << "]";
    }
}

// Every line is tried against every matcher, so a line written for one pattern also checks that
// the other three reject it exactly when the regex does.
TEST(ListingPatterns, ChosenLinesGiveWhatTheRegularExpressionsGive)
{
    // The lines cover trailing and doubled blanks, a missing or non-hexadecimal hash, a marker
    // that appears again after a false start, a one-digit seconds field, a missing space after the
    // marker, a UTF-8 path, and a percentage with two decimals.
    const std::vector<std::string> lines = {
        "2024-05-01 10:00:00.123 INFO SNAPSHOT_FILE 1234 2024-04-30 22:00:01 0a1b2c docs/report.txt",
        "2024-05-01 10:00:00.123 INFO SNAPSHOT_FILE 0 2024-04-30 22:00:01  docs/",
        "SNAPSHOT_FILE\t 17 2024-04-30 22:00:01 ABCdef \t name with  blanks ",
        "SNAPSHOT_FILE 17 2024-04-30 22:00:01 abc",
        "SNAPSHOT_FILE 17 2024-04-30 22:00:01 abc   ",
        "SNAPSHOT_FILE 17 2024-04-30 22:00:01 abc ",
        "SNAPSHOT_FILE 17 2024-04-30 22:00:01  ",
        "SNAPSHOT_FILE 17 2024-04-30 22:00:01   ",
        "SNAPSHOT_FILE 17 2024-04-30 22:00:01 cafe/",
        "SNAPSHOT_FILE 17 2024-04-30 22:00:01  cafe/",
        "SNAPSHOT_FILE 17 2024-04-30 22:00:01 beefzz x",
        "SNAPSHOT_FILE x SNAPSHOT_FILE 5 2024-04-30 22:00:01 ff p",
        "SNAPSHOT_FILE 5 2024-04-30 22:00:0 ff p",
        "SNAPSHOT_FILE5 2024-04-30 22:00:01 ff p",
        "SNAPSHOT_FILE 5 2024-04-30 22:00:01 ff \xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt",
        "SNAPSHOT_ENTRIES Entries: 42",
        "INFO SNAPSHOT_ENTRIES \t Entries: 0012 more",
        "SNAPSHOT_ENTRIES Entries: x SNAPSHOT_ENTRIES Entries: 7",
        "SNAPSHOT_ENTRIESEntries: 7",
        "DOWNLOAD_PROGRESS Downloaded chunk 3 size 4096, 1.20MB/s 00:00:10 42.5%",
        "DOWNLOAD_PROGRESS Downloaded chunk 3 size 4096, 1.20MB/s 00:00:10 100.0%",
        "DOWNLOAD_PROGRESS Downloaded chunk 3 size 4096, a 1.0% b 2.0%",
        "DOWNLOAD_PROGRESS Downloaded chunk 3 size 4096, 1.0%",
        "DOWNLOAD_PROGRESS Downloaded chunk 3 size 4096, x 1.0% tail",
        "DOWNLOAD_PROGRESS Downloaded chunk 3 size 4096,  12.5%",
        "DOWNLOAD_PROGRESS Downloaded chunk 3 size 4096, x 12.50%",
        "DOWNLOAD_PROGRESS Downloaded chunk 3 size 4096, x .5%",
        "DOWNLOAD_PROGRESS Downloaded chunk size 4096, x 1.5%",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot docs revision 12 created at 2018-04-30 22:00",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot revision 3 a revision 12 created",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO revision 12 created",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO x revision 12 ",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO x revision 12 x revision 13",
        "2018-04-30 22:00:00.321 WARN SNAPSHOT_INFO Snapshot docs revision 12 created",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_NONE Snapshot docs revision 12 created",
        "2018-04-30 22:00:00 INFO SNAPSHOT_INFO Snapshot docs revision 12 created",
        "junk 2018-04-30 22:00:00.3 INFO SNAPSHOT_INFO a revision 1 b",
        "2018-04-30 22:00:00.3 INFO SNAPSHOT_INFO a revisions 1 b",
    };
    for (const Matcher& m : kMatchers)
        for (const std::string& line : lines)
            ExpectSameAsRegex(m, line);
}

// A line made of one choice per slot: mostly the slot's right form (its first choice),
// otherwise any of its near misses, so that many lines match and many almost do.
std::string Generate(std::mt19937& random, const std::vector<std::vector<std::string>>& slots)
{
    std::string line;
    for (const auto& choices : slots) {
        // A slot keeps its right form with a chance of 7 in 10; otherwise it draws uniformly from
        // all its choices, the right form among them. For a slot with 3 choices this gives 0.7 +
        // 0.3 / 3 = 0.8.
        const bool right = std::uniform_int_distribution<int>(0, 9)(random) < 7;
        line += choices[right ? 0 : std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random)];
    }
    return line;
}

TEST(ListingPatterns, GeneratedLinesGiveWhatTheRegularExpressionsGive)
{
    // Each slot list gives its right form first, as Generate expects. Here that form is "" for
    // noise and " " for spaces.
    const std::vector<std::string> noise = {"", "", "x ", "SNAPSHOT_FILE ", "DOWNLOAD_PROGRESS ", " 1.0% ", "\t"};
    const std::vector<std::string> spaces = {" ", " ", "  ", "\t", " \t ", ""};
    const std::vector<std::string> digits = {"17", "0", "4096", "", "x"};
    const std::vector<std::string> tail = {"x", "", " ", "  ", "a b", "ab ", "/", "dir/", "cafe", "\xc3\xa9t\xc3\xa9",
                                           " 2.5%", "revision 4 x", "SNAPSHOT_FILE 1 2024-04-30 22:00:01 ab c"};
    // There are four shapes, one per matcher in kMatchers order, and each inner list is one slot
    // of the line.
    const std::vector<std::vector<std::vector<std::string>>> shapes = {
        {noise, {"SNAPSHOT_FILE", "SNAPSHOT_FIL"}, spaces, digits, {" ", "", "  "},
         {"2024-04-30 22:00:01", "2024-04-30 22:00:0", "2024-04-30T22:00:01"}, {" ", "", "  "},
         {"", "ab12", "F0", "cafe", "zz", "a"}, spaces, tail, tail},
        {noise, {"SNAPSHOT_ENTRIES", "SNAPSHOT_ENTRIE"}, spaces, {"Entries: ", "Entries:", "entries: "}, digits, tail},
        {noise, {"DOWNLOAD_PROGRESS Downloaded chunk ", "DOWNLOAD_PROGRESS Downloaded chunk"}, digits,
         {" size ", "size "}, digits, {", ", ","}, tail, {" ", "", "  "}, {"42", "", "100", "x"}, {".5", ".", ".55", "5"},
         {"%", "", "% tail"}, tail},
        {noise, {"2018-04-30 22:00:00.", "2018-04-30 22:00:00", "18-04-30 22:00:00."}, digits,
         {" INFO SNAPSHOT_INFO ", " WARN SNAPSHOT_INFO ", " INFO SNAPSHOT_INFO", " INFO SNAPSHOT_FILE "}, tail,
         {" revision ", "revision ", " revisions "}, digits, {" ", ""}, tail, tail},
    };
    // A fixed seed makes every run generate the same lines, so a failing line comes back every
    // time.
    std::mt19937 random(20240501);
    int matched[std::size(kMatchers)] = {};
    // The loop makes 3000 rounds of the four shapes, 12000 lines in all, and each line is checked
    // against all four matchers.
    for (int i = 0; i < 3000; ++i) {
        for (const auto& shape : shapes) {
            const std::string line = Generate(random, shape);
            for (size_t m = 0; m < std::size(kMatchers); ++m) {
                ExpectSameAsRegex(kMatchers[m], line);
                matched[m] += kMatchers[m].hand(line).has_value();
            }
            // The test stops at the first line that disagrees, so one fault does not print
            // thousands of failures.
            if (HasFailure())
                return;
        }
    }
    // The generator has to reach the matches, or the comparison proves little.
    for (size_t m = 0; m < std::size(kMatchers); ++m)
        EXPECT_GT(matched[m], 300) << kMatchers[m].name;
}

TEST(ListingPatterns, RevisionDescriptionsKeepOrderAndSkipOtherLines)
{
    const std::vector<std::string> output = {
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot docs revision 12 created at 2018-04-30 22:00",
        "2018-04-30 22:00:00.321 WARN SNAPSHOT_INFO Snapshot docs revision 13 created at 2018-04-30 22:00",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_NONE Snapshot docs revision 14 created at 2018-04-30 22:00",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot docs has no revision",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot docs revision 2 created at 2018-05-01 09:00",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot docs revision 12 created at 2018-04-30 22:00",
        "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot revision 1 x revision 9 last",
    };
    // Only the lines that match the revision form are kept, in their order, with duplicates kept.
    // In the last line the capture starts at the last "revision N " the greedy ".+ " leaves, so
    // the result is "revision 9 last".
    EXPECT_EQ(RevisionDescriptions(output),
              (std::vector<std::string>{"revision 12 created at 2018-04-30 22:00", "revision 2 created at 2018-05-01 09:00",
                                        "revision 12 created at 2018-04-30 22:00", "revision 9 last"}));
}

TEST(ListingPatterns, LeadingIntegers)
{
    // The cases pin down the rules: leading blanks are skipped, one sign may come first, digits
    // are read up to the first other character, the value is clamped to the int32 range, and no
    // digits (including "- 5", with a blank after the sign) give 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"0", 0},       {"12", 12},    {"  42kb", 42},      {"+3", 3},       {"-5", -5}, {"abc", 0},
        {"", 0},        {"\t7 8", 7},  {"- 5", 0},          {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},   {"12x34", 12},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadLeadingInt(text), value) << text;
}

TEST(ListingPatterns, RevisionNumberIsTheSecondToken)
{
    // The number is the second token split on blanks, tabs and line breaks, read as a leading
    // integer, so "x12" gives 0 and a missing token gives 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"revision 12 created at 2018-04-30 22:00", 12},
        {"revision\t\t7\r\ncreated", 7},
        {"  revision   3 x", 3},
        {"revision x12 y", 0},
        {"revision", 0},
        {"revision 0 created", 0},
        {"revision -4 created", -4},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(RevisionNumberOf(text), value) << text;
}

}  // namespace
