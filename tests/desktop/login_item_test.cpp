/*
 * Tests the autostart entry that makes the program start at login, each on a fresh profile whose
 * `m_root` holds the config folder. `SetLoginItem` writes or removes the entry, and `IsLoginItem`
 * reads it back. Enabling an already enabled entry must leave the file as it was. Entries naming
 * another program path, or marked `Hidden=true`, do not count as ours. The Exec quoting is checked
 * both value by value and by running `desktop-file-validate` on a written entry.
 */
#include "desktop/login_item.h"
#include "platform/child_process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class LoginItem : public testsupport::FreshProfile {
protected:
    // The expected path is built from the fixture's root, so `AutostartEntryPath` must resolve
    // under the fresh profile and not the real home.
    std::string EntryPath() const { return m_root / "config/autostart/meridox.desktop"; }
    // The space in the path means `Exec` only works if it is quoted.
    const std::string m_program = "/opt/MERIDOX app/bin/meridox";
};

TEST_F(LoginItem, EntryLivesInTheAutostartFolder)
{
    EXPECT_EQ(AutostartEntryPath(), EntryPath());
}

TEST_F(LoginItem, EnablingTwiceLeavesOneUnchangedEntry)
{
    EXPECT_FALSE(IsLoginItem(m_program));
    SetLoginItem(true, m_program);
    ASSERT_TRUE(IsLoginItem(m_program));
    // Comparing inodes catches a second write that replaces the file. The text comparison below
    // catches one that changes its content.
    struct stat first {};
    ASSERT_EQ(::stat(EntryPath().c_str(), &first), 0);
    const std::string text = ReadFile(EntryPath());

    SetLoginItem(true, m_program);
    struct stat second {};
    ASSERT_EQ(::stat(EntryPath().c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino) << "the entry was written again";
    EXPECT_EQ(ReadFile(EntryPath()), text);

    SetLoginItem(false, m_program);
    EXPECT_FALSE(IsLoginItem(m_program));
    // `access` fails once the file is gone, so disabling deletes the entry rather than emptying
    // it.
    EXPECT_NE(::access(EntryPath().c_str(), F_OK), 0);
}

TEST_F(LoginItem, EntriesOfOtherProgramsOrSwitchedOff)
{
    // An entry left by a copy at another place: not ours, kept on disable, replaced on enable.
    SetLoginItem(true, "/old/place/meridox");
    // An entry exists, but its `Exec` names a different path, so it does not count for
    // `m_program`.
    EXPECT_FALSE(IsLoginItem(m_program));
    SetLoginItem(false, m_program);
    EXPECT_TRUE(IsLoginItem("/old/place/meridox"));
    SetLoginItem(true, m_program);
    EXPECT_TRUE(IsLoginItem(m_program));
    EXPECT_FALSE(IsLoginItem("/old/place/meridox"));

    // The desktop's own switch marks the entry hidden: it does not start us.
    WriteFile(EntryPath(), AutostartEntryText(m_program) + "Hidden=true\n");
    // The entry is otherwise exactly what `AutostartEntryText` produces; only the appended
    // `Hidden=true` makes it read as off, and enabling must rewrite it without that line.
    EXPECT_FALSE(IsLoginItem(m_program));
    SetLoginItem(true, m_program);
    EXPECT_TRUE(IsLoginItem(m_program));
}

TEST_F(LoginItem, ExecValueSurvivesAnyPath)
{
    // Each expected value is escaped twice: once for quoting (a backslash goes before `"`, `` `
    // ``, `$` and `\`) and once for the entry's string escapes, which doubles every backslash. `%`
    // becomes `%%`. Example: `back\slash` goes to `back\\slash`, then to `back\\\\slash`, and
    // `$HOME` ends as `\\$HOME`.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/meridox", R"("/usr/bin/meridox")"},
        {"/opt/my apps/meridox", R"("/opt/my apps/meridox")"},
        {"/opt/$HOME/`x`/a\"b", R"("/opt/\\$HOME/\\`x\\`/a\\"b")"},
        {"/opt/back\\slash/100%", R"("/opt/back\\\\slash/100%%")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecValue(c.path), c.exec) << c.path;

    // The written entry is a valid desktop entry, whatever the path holds.
    SetLoginItem(true, "/opt/a b/$x/\"q\"/100%/back\\slash/meridox");
    // The validator's exit code 0 means it accepted the file; its output and any launch error are
    // printed only when the check fails.
    const platform::CapturedRun run = platform::RunAndCapture({"desktop-file-validate", EntryPath()});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.error << run.startError;
}

}  // namespace
