/*
 * Turns dialog selections into engine patterns and builds the engine command lines for restore and
 * view. The restore command's arguments come from the revision, rate limit, thread count, patterns
 * and an optional overwrite flag. Each invocation carries both the argument vector the engine
 * receives and the text shown in the log, where names are escaped for display. Listed-name helpers
 * let a "?" stand in for control characters the listing replaced. Every test runs on a fresh
 * profile, because the verbose-logging preference inserts "-d" into each command.
 */
#include "restore/restore_command.h"
#include "restore/wildcard.h"

#include "core/settings.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

SelectedTreeItem Item(Args names, bool hasChildren = false)
{
    SelectedTreeItem item;
    item.names = std::move(names);
    item.hasChildren = hasChildren;
    return item;
}

// The revision item stands for the whole revision.
SelectedTreeItem RevisionItem()
{
    SelectedTreeItem item;
    item.isRevisionItem = true;
    item.hasChildren = true;
    return item;
}

// The preferences decide about "-d", so every test gets a fresh profile.
class RestoreCommand : public testsupport::FreshProfile {};

TEST_F(RestoreCommand, PatternsFromTheSelection)
{
    const struct {
        std::vector<SelectedTreeItem> selection;
        Args patterns;
    } cases[] = {
        {{Item({"docs"}, true), Item({"src", "main.c"})}, {"docs/*", "src/main.c"}},
        {{Item({"empty dir"})}, {"empty dir"}},
        {{Item({"a", "b", "c"}, true)}, {"a/b/c/*"}},
        {{Item({"docs"}, true), RevisionItem(), Item({"x"})}, {}},
        {{RevisionItem()}, {}},
        {{Item({"say \"hi\" now.txt"})}, {"say \"hi\" now.txt"}},
        {{Item({"a*b", "c?d[1]\\e"}, true)}, {"a\\*b/c\\?d\\[1]\\\\e/*"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RestorePatterns(c.selection), c.patterns);
}

TEST_F(RestoreCommand, ListedForms)
{
    // Tab, newline, DEL and the 0x01 byte each become "?".
    EXPECT_EQ(ListedForm("a\tb\nc\x7f" "d\x01"), "a?b?c?d?");
    // Bytes above 127 and wildcard characters are left as they are.
    EXPECT_EQ(ListedForm("caf\xe9 [*]"), "caf\xe9 [*]");
    EXPECT_TRUE(MayHideControlCharacters("dir/a?b"));
    EXPECT_FALSE(MayHideControlCharacters("dir/a*b"));
}

TEST_F(RestoreCommand, ListedPatternsLeaveQuestionMarksWildcards)
{
    // In Listed mode "?" stays a wildcard, so it can match the control character the listing
    // replaced. "*", "[" and "\" are still escaped.
    const struct {
        std::vector<SelectedTreeItem> selection;
        Args patterns;
    } cases[] = {
        {{Item({"dir", "a?b"})}, {"dir/a?b"}},
        {{Item({"d?x"}, true), Item({"st*r [1]\\"})}, {"d?x/*", "st\\*r \\[1]\\\\"}},
        {{Item({"caf\351.txt"})}, {"caf\351.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RestorePatterns(c.selection, NameMatch::Listed), c.patterns);
    // "a?b" as listed finds the file the listing showed so, whatever the "?" stands for.
    EXPECT_TRUE(WildcardMatches(EscapeListedName("a?b"), "a\tb"));
    EXPECT_TRUE(WildcardMatches(EscapeListedName("a?b"), "a?b"));
    EXPECT_FALSE(WildcardMatches(EscapeListedName("a*b"), "axxb"));
}

TEST_F(RestoreCommand, ARestoreIntoAFolderOfItsOwnDoesNotOverwrite)
{
    // The last argument false leaves out "-overwrite"; rate "0" adds no limit.
    const EngineInvocation restore = RestoreInvocation(7, "0", "2", {"x"}, false);
    EXPECT_EQ(restore.command.Arguments(),
              (Args{"-background", "-log", "restore", "-stats", "-r", "7", "-threads", "2", "--", "x"}));
}

TEST_F(RestoreCommand, TheLogShowsNamesAsTheTreeDoes)
{
    const EngineInvocation restore = RestoreInvocation(7, "0", "1", {"caf\351/a\tb", "\xc3\xa9"});
    // The tab is shown as "?", the escaped byte as a backslash and digits, and the valid two-byte
    // sequence unchanged. Each pattern is quoted and followed by a blank.
    EXPECT_EQ(restore.displayText,
              "-background -log restore -stats -r 7 -overwrite -threads 1 -- \"caf\\351/a?b\" \"\xc3\xa9\" ");
    // The engine still gets the bytes.
    EXPECT_EQ(restore.command.Arguments().back(), "\xc3\xa9");
    EXPECT_EQ(restore.command.Arguments()[restore.command.Arguments().size() - 2], "caf\351/a\tb");
    EXPECT_EQ(ShownName("a\nb\x7f"), "a?b?");
}

TEST_F(RestoreCommand, EscapedNamesSelectOnlyThemselves)
{
    // Escaping each name must make it match itself and nothing longer.
    for (const std::string name : {"a*", "a?", "[ab]", "back\\slash", "plain name", "\xc3\xa9t\xc3\xa9*"}) {
        EXPECT_TRUE(WildcardMatches(EscapeWildcard(name), name)) << name;
        EXPECT_FALSE(WildcardMatches(EscapeWildcard(name), name + "x")) << name;
    }
    EXPECT_FALSE(WildcardMatches(EscapeWildcard("a*"), "abc"));
    EXPECT_FALSE(WildcardMatches(EscapeWildcard("a?"), "ab"));
}

TEST_F(RestoreCommand, RestoreArgumentsAndLogText)
{
    const EngineInvocation restore = RestoreInvocation(7, "0", "4", {"docs/*", "src/main.c"});
    // "--" always comes before the patterns, even when there are none.
    EXPECT_EQ(restore.command.Arguments(), (Args{"-background", "-log", "restore", "-stats", "-r", "7", "-overwrite",
                                                 "-threads", "4", "--", "docs/*", "src/main.c"}));
    EXPECT_EQ(restore.displayText,
              "-background -log restore -stats -r 7 -overwrite -threads 4 -- \"docs/*\" \"src/main.c\" ");

    const EngineInvocation everything = RestoreInvocation(3, "0", "1", {});
    EXPECT_EQ(everything.command.Arguments(),
              (Args{"-background", "-log", "restore", "-stats", "-r", "3", "-overwrite", "-threads", "1", "--"}));
    EXPECT_EQ(everything.displayText.substr(everything.displayText.size() - 4), " -- ");
}

TEST_F(RestoreCommand, RateLimitOnlyForAPositiveLeadingNumber)
{
    const struct {
        const char* rate;
        Args options;
    } cases[] = {
        {"0", {}}, {"abc", {}}, {"-20", {}}, {"", {}}, {"250", {"-limit-rate", "250"}},
        {"  12kb", {"-limit-rate", "12"}}, {"+3", {"-limit-rate", "3"}},
    };
    for (const auto& c : cases) {
        Args expected{"-background", "-log", "restore", "-stats", "-r", "5", "-overwrite"};
        expected.insert(expected.end(), c.options.begin(), c.options.end());
        expected.insert(expected.end(), {"-threads", "16", "--", "f"});
        EXPECT_EQ(RestoreInvocation(5, c.rate, "16", {"f"}).command.Arguments(), expected) << c.rate;
    }
    // An empty thread count leaves out "-threads" entirely.
    EXPECT_EQ(RestoreInvocation(5, "0", "", {}).command.Arguments(),
              (Args{"-background", "-log", "restore", "-stats", "-r", "5", "-overwrite", "--"}));
}

TEST_F(RestoreCommand, VerboseLoggingAddsTheDebugOption)
{
    // The preference is read when each invocation is built, so "-d" stays in both even after it is
    // switched off again. "-d" goes before the subcommand.
    SetVerboseLogging(true);
    const EngineInvocation restore = RestoreInvocation(2, "0", "1", {"f"});
    const EngineInvocation view = ViewInvocation(2, "f");
    SetVerboseLogging(false);
    EXPECT_EQ(restore.command.Arguments(), (Args{"-background", "-log", "-d", "restore", "-stats", "-r", "2",
                                                 "-overwrite", "-threads", "1", "--", "f"}));
    EXPECT_EQ(view.command.Arguments(), (Args{"-background", "-log", "-d", "cat", "-r", "2", "f"}));
}

TEST_F(RestoreCommand, ViewPassesThePathAsOneArgument)
{
    const EngineInvocation view = ViewInvocation(12, "a b/say \"hi\".txt");
    EXPECT_EQ(view.command.Arguments(), (Args{"-background", "-log", "cat", "-r", "12", "a b/say \"hi\".txt"}));
    // The display wraps the whole path in quotes without escaping the quotes inside it.
    EXPECT_EQ(view.displayText, "-background -log cat -r 12 \"a b/say \"hi\".txt\"");

    // A path starting with "-" gets "--" before it, so it cannot be read as an option.
    EXPECT_EQ(ViewInvocation(1, "-r").command.Arguments(), (Args{"-background", "-log", "cat", "-r", "1", "--", "-r"}));
}

TEST_F(RestoreCommand, ContextMenuStates)
{
    const struct {
        size_t count;
        bool hasChildren;
        bool view, restore;
    } cases[] = {
        {0, false, false, false}, {1, true, false, true}, {1, false, true, true}, {2, false, false, true},
        {5, true, false, true},
    };
    for (const auto& c : cases) {
        const ContextMenuState state = ContextMenuFor(c.count, c.hasChildren);
        EXPECT_EQ(state.view, c.view) << c.count << c.hasChildren;
        EXPECT_EQ(state.restore, c.restore) << c.count << c.hasChildren;
    }
}

TEST_F(RestoreCommand, OutputLinesKeepBlankLines)
{
    const struct {
        std::string bytes;
        Args lines;
    } cases[] = {
        {"", {}}, {"a", {"a"}}, {"a\n", {"a"}}, {"a\n\nb", {"a", "", "b"}}, {"a\n\n", {"a", ""}},
        {"\n", {""}}, {"x\r\ny\n", {"x\r", "y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitOutputLines(c.bytes), c.lines);
}

}  // namespace
