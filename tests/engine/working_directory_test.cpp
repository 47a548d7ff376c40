/*
 * Tests ChangeToDirectory. A successful call makes the given folder the process's working
 * directory, and a failing call returns false and leaves the working directory as it was. The
 * fixture saves the working directory before each test and restores it afterwards, because chdir
 * changes it for the whole process.
 */
#include "engine/working_directory.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

namespace {

using testsupport::TempFolder;

std::string CurrentDirectory()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

class ChangeToDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = CurrentDirectory(); }
    void TearDown() override { EXPECT_EQ(::chdir(m_saved.c_str()), 0); }

    TempFolder m_folder;
    std::string m_saved;
};

TEST_F(ChangeToDirectoryTest, MakesTheFolderTheWorkingDirectory)
{
    const std::string repository = m_folder / "my repo & more";
    testsupport::WriteFile(repository + "/marker", "");
    ASSERT_TRUE(ChangeToDirectory(repository));
    EXPECT_EQ(CurrentDirectory(), repository);
}

TEST_F(ChangeToDirectoryTest, FailsAndStaysWhereItWas)
{
    testsupport::WriteFile(m_folder / "a file", "");
    ASSERT_TRUE(ChangeToDirectory(m_folder.Path()));
    // The last case has an embedded NUL, and the text before it names a real folder. The call must
    // refuse the whole string rather than act on its prefix.
    const std::string cases[] = {m_folder / "missing", m_folder / "a file", "",
                                 std::string(m_folder.Path()) + std::string("\0/tmp", 5)};
    for (const std::string& path : cases) {
        EXPECT_FALSE(ChangeToDirectory(path)) << path;
        EXPECT_EQ(CurrentDirectory(), m_folder.Path());
    }
}

}  // namespace
