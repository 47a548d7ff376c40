#include "restore/viewed_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ViewedFile, WhatReadsAsText)
{
    const struct {
        std::string bytes;
        bool text;
    } cases[] = {
        {"", true},
        {"plain\nlines\r\n\twith tabs\f", true},
        {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\n", true},
        {"colours \x1b[31mred\x1b[0m\n", true},
        {std::string("nul\0inside", 10), false},
        {"bell \x07 rings", false},
        {"\x89PNG\r\n\x1a\n", false},
        // One stray Latin-1 byte in a hundred is still text; more is not.
        {"caf\xe9 " + std::string(95, 'x'), true},
        {"caf\xe9 caf\xe9 " + std::string(95, 'x'), false},
        {"\xff\xfe\xfd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeText(c.bytes), c.text) << c.bytes;
    // Only the start is looked at; a character cut there is not a stray byte.
    EXPECT_TRUE(LooksLikeText("abc\xc3\xa9", 4));
    EXPECT_TRUE(LooksLikeText(std::string(10, 'a') + std::string(1, '\0'), 10));
}

TEST(ViewedFile, SizesForPeople)
{
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},           {1, "1 byte"},          {512, "512 bytes"},       {1023, "1023 bytes"},
        {1024, "1.0 KB"},         {1536, "1.5 KB"},       {10 * 1024 + 51, "10.0 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},      {1572864, "1.5 MB"},    {5ull << 30, "5.0 GB"},   {3ull << 40, "3.0 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(ViewedFile, TextToShow)
{
    const struct {
        std::string bytes;
        size_t limit;
        std::string text;
        bool cut;
    } cases[] = {
        {"one\ntwo", 100, "one\ntwo\n", false},
        {"one\n\nthree\n", 100, "one\n\nthree\n", false},
        {"caf\xe9\n", 100, "caf\\351\n", false},
        // Cut after the last whole line within the limit...
        {"first line\nsecond line\nthird", 15, "first line\n", true},
        // ...or, with no line break there, before a character that would be split.
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9\n", true},
        {"abcdef", 4, "abcd\n", true},
    };
    for (const auto& c : cases) {
        const ViewedText viewed = TextToView(c.bytes, c.limit);
        EXPECT_EQ(viewed.text, c.text) << c.bytes;
        EXPECT_EQ(viewed.cut, c.cut) << c.bytes;
    }
}

}  // namespace
