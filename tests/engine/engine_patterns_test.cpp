// The engine line patterns, matched by hand, agree with the regular expressions they
// stand for.
#include "engine/engine_patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace {

// The patterns as POSIX extended regular expressions: the reference that the hand-made
// matchers must agree with.
const std::regex& LogLineReference()
{
    // regex_search is used with this pattern, so a match may begin anywhere in the line; the four
    // groups are the time, the level, the identifier and the message.
    static const std::regex pattern(
        "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] ([0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+) ([A-Z]+) ([A-Z_]+) (.+)",
        std::regex::extended);
    return pattern;
}

const std::regex& ProgressReference()
{
    // Group 1 runs from the rate up to the last space before the percentage, and group 2 holds the
    // percentage digits.
    static const std::regex pattern("chunk [0-9]+ size [0-9]+, ([0-9.]+[KM]B/s .+) ([0-9.]+)%", std::regex::extended);
    return pattern;
}

const std::regex& RevisionReference()
{
    static const std::regex pattern("revision ([0-9]+) completed", std::regex::extended);
    return pattern;
}

// Runs all three references on one line and requires each hand-written matcher to agree on whether
// it matched and, when it did, on every captured field.
void ExpectSameAsReference(const std::string& line)
{
    std::smatch m;
    EngineLogFields fields;
    const bool found = std::regex_search(line, m, LogLineReference());
    // ASSERT ends the helper on any disagreement, so fields are compared only when both sides
    // found a match.
    ASSERT_EQ(MatchEngineLogLine(line, fields), found) << '"' << line << '"';
    if (found) {
        EXPECT_EQ(fields.time, m[1].str()) << line;
        EXPECT_EQ(fields.level, m[2].str()) << line;
        EXPECT_EQ(fields.identifier, m[3].str()) << line;
        EXPECT_EQ(fields.message, m[4].str()) << line;
    }

    std::string_view text, percent;
    const bool progress = std::regex_search(line, m, ProgressReference());
    ASSERT_EQ(MatchUploadProgress(line, text, percent), progress) << '"' << line << '"';
    if (progress) {
        EXPECT_EQ(text, m[1].str()) << line;
        EXPECT_EQ(percent, m[2].str()) << line;
    }

    std::string_view digits;
    const bool revision = std::regex_search(line, m, RevisionReference());
    ASSERT_EQ(MatchCompletedRevision(line, digits), revision) << '"' << line << '"';
    if (revision) {
        EXPECT_EQ(digits, m[1].str()) << line;
    }
}

}  // namespace

TEST(EnginePatterns, AgreeWithTheRegularExpressionsOnChosenLines)
{
    // The lines probe the edges: a fraction with no digits, lowercase level or identifier, doubled
    // blanks, trailing carriage returns, text before the pattern or a second pattern inside it,
    // wrong separators, multibyte UTF-8, and malformed rates, units and percentages.
    const char* lines[] = {
        "2024-03-20 14:07:01.123 INFO BACKUP_START Backup started",
        "2024-03-20 14:07:01.1 INFO BACKUP_START x",
        "2024-03-20 14:07:01.1 INFO BACKUP_START ",
        "2024-03-20 14:07:01. INFO BACKUP_START x",
        "2024-03-20 14:07:01.123 info BACKUP_START x",
        "2024-03-20 14:07:01.123 INFO backup_start x",
        "2024-03-20 14:07:01.123 INFO _ x",
        "2024-03-20 14:07:01.123 I_NFO ID x",
        "2024-03-20 14:07:01.123  INFO ID x",
        "2024-03-20 14:07:01.123 INFO ID  two blanks",
        "2024-03-20 14:07:01.123 INFO ID ends in a carriage return\r",
        "2024-03-20 14:07:01.123 INFO ID \r",
        "prefix: 2024-03-20 14:07:01.123 ERROR ID message",
        "12024-03-20 14:07:01.123 ERROR ID message",
        "2024-03-20 2024-03-20 14:07:01.123 WARN ID message",
        "2024-03-20 14:07:01.123 WARN ID 2024-03-20 14:07:02.000 ERROR OTHER inner",
        "2024-3-20 14:07:01.123 INFO ID x",
        "2024-03-20 14:07:01,123 INFO ID x",
        "2024-03-20T14:07:01.123 INFO ID x",
        "2024-03-20 14:07:01.123 INFO ID caf\xc3\xa9",
        "chunk 5 size 1048576, 2.31MB/s 00:05:10 45.5%",
        "chunk 5 size 1048576, 2.31MB/s 00:05:10 45.5% and then 50%",
        "chunk 5 size 1048576, 2.31MB/s 00:05:10 45.5%% x",
        "chunk 5 size 1048576, 2.31MB/s 45.5%",
        "chunk 5 size 1048576, 2.31MB/s  45.5%",
        "chunk 5 size 1048576, 2.31MB/s x 45.5 %",
        "chunk 5 size 1048576, 2.31MB/s x .%",
        "chunk 5 size 1048576, 2.31KB/s x 1.2.3%",
        "chunk 5 size 1048576, 2.31GB/s x 45.5%",
        "chunk 5 size 1048576, .KB/s x 4%",
        "chunk 5 size 1048576, KB/s x 4%",
        "chunk 5 size 1048576,2.31MB/s x 4%",
        "chunk chunk 5 size 1, 1MB/s a 4%",
        "chunk 1 size 2, x chunk 3 size 4, 1MB/s a 4%",
        "chunk 5 size 1048576, 2.31MB/s 00:05:10\r 45.5%",
        "chunk 5 size 1048576, 2.31MB/s 00:05:10 45.5%\r",
        "revision 17 completed",
        "All chunks uploaded; revision 17 completed",
        "revision  17 completed",
        "revision 17 completed.",
        "revision revision 18 completed",
        "revision 1 revision 19 completedx",
        "revision x completed",
        "",
    };
    for (const char* line : lines)
        ExpectSameAsReference(line);
}

TEST(EnginePatterns, AgreeWithTheRegularExpressionsOnGeneratedLines)
{
    // Lines made of the patterns' own pieces in random order, so that near misses of every
    // kind come up: a fixed seed keeps the run repeatable.
    const std::vector<std::string> pieces = {
        "2024-03-20 ", "14:07:01", ".", "123", " ", "INFO", "ERROR", "ID_X", "_", "chunk ", "5", " size ", ", ",
        "2.31", "MB/s ", "KB/s ", "00:05:10", "45.5", "%", "revision ", "17", " completed", "\r", "x", "\xc3\xa9",
        "-", ":", "A",
    };
    std::mt19937 random(20240320);
    // Each generated line is one random prefix followed by 0 to 24 random pieces.
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1), count(0, 24);
    // Each prefix is a complete or partial start of one of the patterns, so the random tails often
    // come close to completing a match.
    const std::vector<std::string> prefixes = {"", "2024-03-20 14:07:01.5 INFO UPLOAD_PROGRESS chunk 1 size 2, ",
                                               "2024-03-20 14:07:01.5 ", "chunk 7 size 9, 1",
                                               "chunk 7 size 9, 2.31MB/s ", "chunk 7 size 9, 2.31KB/s 00:05:10 4",
                                               "revision 1"};
    std::uniform_int_distribution<size_t> prefix(0, prefixes.size() - 1);
    for (int i = 0; i < 10000; ++i) {
        std::string line = prefixes[prefix(random)];
        for (size_t n = count(random); n > 0; --n)
            line += pieces[piece(random)];
        ExpectSameAsReference(line);
        // Stopping after the first fatal failure means one disagreement yields one report instead
        // of up to 10000.
        if (HasFatalFailure())
            return;
    }
}

TEST(EnginePatterns, PercentagesBecomeFractions)
{
    const struct {
        const char* percent;
        double fraction;
    } cases[] = {{"45.5", 0.455}, {"100", 1.0}, {"0", 0.0}, {"45.", 0.45}, {".5", 0.005},
                 {".", 0.0},      {"1.2.3", 0.0}, {"", 0.0}, {"4x", 0.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(PercentToFraction(c.percent), c.fraction) << c.percent;
}

TEST(LogTime, EngineTimesGetThreeDecimals)
{
    const struct {
        const char* engine;
        const char* shown;
    } cases[] = {
        {"10:11:12.5", "10:11:12.500"},
        {"10:11:12.12", "10:11:12.120"},
        {"10:11:12.123", "10:11:12.123"},
        {"10:11:12.1234", "10:11:12.1234"},
    };
    // Fractions shorter than three digits are padded with zeros ("12.5" becomes "12.500"), and
    // longer fractions keep all their digits.
    for (const auto& c : cases)
        EXPECT_EQ(PadEngineTime(c.engine), c.shown) << c.engine;
}
