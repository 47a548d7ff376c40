/*
 * Checks LineAssembler, which cuts bytes fed in chunks of any size into whole lines. A table of
 * cases feeds each chunk in turn, gathers every line Feed returns, and compares those lines and
 * the leftover Pending text with the expected ones. Further tests cover Clear, the form of Feed
 * that calls a handler per line, and a length limit that cuts an overlong line.
 */
#include "engine/line_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One table row: chunks are fed in order, lines lists every line expected across all the Feed
// calls, and pending is what must still be held at the end.
struct AssemblyCase {
    const char* name;
    std::vector<std::string> chunks;
    LineAssembler::BlankLines blanks;
    std::vector<std::string> lines;
    std::string pending;
};

class LineAssemblerCases : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(LineAssemblerCases, DeliversCompleteLinesOnceAndCarriesTheRest)
{
    const AssemblyCase& c = GetParam();
    LineAssembler assembler(c.blanks);
    std::vector<std::string> lines;
    // Lines from each Feed are appended in order, so a line split over reads must appear exactly
    // once, from the read that ends it.
    for (const std::string& chunk : c.chunks)
        for (const std::string& line : assembler.Feed(chunk))
            lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(assembler.Pending(), c.pending);
}

using B = LineAssembler::BlankLines;

// Example: LineSplitAcrossReads feeds "par", "ti" and "al\nnext"; only the third read ends a line,
// giving "partial", and "next" stays pending. CarriageReturnIsOrdinary shows that only '\n' ends a
// line. BytesPassUndecoded builds its strings with explicit lengths so the embedded NUL is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineAssemblerCases,
    ::testing::Values(
        AssemblyCase{"TwoLinesInOneRead", {"first\nsecond\n"}, B::Skip, {"first", "second"}, ""},
        AssemblyCase{"LineSplitAcrossReads", {"par", "ti", "al\nnext"}, B::Skip, {"partial"}, "next"},
        AssemblyCase{"NewlineAloneInItsRead", {"abc", "\n", "\n"}, B::Skip, {"abc"}, ""},
        AssemblyCase{"BlankLinesSkipped", {"\n\na\n\n\nb\n"}, B::Skip, {"a", "b"}, ""},
        AssemblyCase{"BlankLinesKept", {"\na\n\n"}, B::Keep, {"", "a", ""}, ""},
        AssemblyCase{"CarriageReturnIsOrdinary", {"x\r\n\r\n", "y\rz\n"}, B::Skip, {"x\r", "\r", "y\rz"}, ""},
        AssemblyCase{"NoNewlineNoLine", {"unterminated"}, B::Skip, {}, "unterminated"},
        AssemblyCase{"BytesPassUndecoded", {std::string("\xe9t\xc3\xa9\0z\n", 7)}, B::Skip,
                     {std::string("\xe9t\xc3\xa9\0z", 6)}, ""}),
    [](const ::testing::TestParamInfo<AssemblyCase>& info) { return info.param.name; });

TEST(LineAssembler, ClearForgetsTheUnfinishedLine)
{
    LineAssembler assembler;
    // Without Clear, "stale" would be joined to "fresh".
    assembler.Feed("stale");
    assembler.Clear();
    EXPECT_EQ(assembler.Feed("fresh\n"), std::vector<std::string>{"fresh"});
}

TEST(LineAssembler, HandlerSeesLinesInOrderAsTheyComplete)
{
    LineAssembler assembler;
    std::vector<std::string> seen;
    assembler.Feed("a\nb", [&](const std::string& line) {
        seen.push_back(line);
        // The carried-over part is not yet visible as a line.
        EXPECT_EQ(assembler.Pending(), "");
    });
    // The second Feed completes "b", so the carried bytes were kept after the first call returned.
    assembler.Feed("\n", [&](const std::string& line) { seen.push_back(line); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace

TEST(LineAssembler, ALineWithoutEndIsCutAndSaysSo)
{
    // Limit of 10 bytes. The cut line is 5 × 8 + 2 = 42 bytes, so its first 10, "abcdefghab", are
    // delivered with a note that the other 32 were dropped.
    LineAssembler lines(LineAssembler::BlankLines::Skip, 10);
    std::vector<std::string> seen;
    const auto collect = [&seen](const std::string& line) { seen.push_back(line); };
    // Arriving in pieces, never held beyond the limit.
    for (int i = 0; i < 5; ++i) {
        lines.Feed("abcdefgh", collect);
        EXPECT_LE(lines.Pending().size(), 10u);
    }
    lines.Feed("xy\nnext line\nshort\n", collect);
    // The next lines are whole again; "next line" is shorter than the limit only just.
    EXPECT_EQ(seen, (std::vector<std::string>{"abcdefghab [... 32 bytes of this line dropped]", "next line",
                                              "short"}));
}
