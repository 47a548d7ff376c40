/*
 * Checks the desktop secret store behind PasswordStore against secret-tool. A stored value
 * replaces an earlier one and is seen by the tool, and a value the tool stored is found. A missing
 * or removed entry reads as empty with no error.
 */
#include "platform/password_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

using platform::PasswordStore;

namespace {

// What the desktop's own tool finds, so the attributes are checked from outside.
std::string SecretToolLookup(const std::string& account)
{
    const std::string command = "secret-tool lookup service tessellor account '" + account + "' 2>/dev/null";
    // pclose closes the pipe when the pointer goes. If popen failed, the loop is skipped and the
    // result is empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 256> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()))
        out += buffer.data();
    return out;
}

}  // namespace

TEST(PasswordStore, StoresOverwritesAndFindsItemsBySecretTool)
{
    std::string error;
    ASSERT_TRUE(PasswordStore::Store("test_overwrite", "first", &error)) << error;
    // The second value, with a space and UTF-8 bytes, must replace the first rather than sit
    // beside it.
    ASSERT_TRUE(PasswordStore::Store("test_overwrite", "sec ret\xc3\xa9", &error)) << error;
    EXPECT_EQ(PasswordStore::Lookup("test_overwrite"), "sec ret\xc3\xa9");
    EXPECT_EQ(SecretToolLookup("test_overwrite"), "sec ret\xc3\xa9");
}

TEST(PasswordStore, FindsItemsStoredByOtherTools)
{
    ASSERT_EQ(std::system("printf 'from-tool' | secret-tool store --label=x service tessellor account test_tool"), 0);
    EXPECT_EQ(PasswordStore::Lookup("test_tool"), "from-tool");
}

TEST(PasswordStore, MissingEntryIsEmpty)
{
    std::string error;
    EXPECT_EQ(PasswordStore::Lookup("test_never_stored", &error), "");
    EXPECT_EQ(error, "");
    ASSERT_TRUE(PasswordStore::Store("test_removed", "x"));
    EXPECT_TRUE(PasswordStore::Remove("test_removed"));
    EXPECT_EQ(PasswordStore::Lookup("test_removed"), "");
}
