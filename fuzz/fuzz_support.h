#pragma once

// What the harnesses share: a check that stops the run on a broken promise (libFuzzer
// then keeps the input that broke it), the UTF-8 rule the readers promise for their
// texts, and a scratch folder for readers that only take a file.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                          \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                              \
        }                                                                                              \
    } while (false)

namespace fuzzsupport {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool IsUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high)
            return false;
        for (size_t k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

// True when `part` is a view into `whole` (as the matchers promise for their fields).
inline bool Within(std::string_view whole, std::string_view part)
{
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// A folder of its own under $TMPDIR (or /tmp) for the whole run, removed at the end.
// fuzz.sh points $TMPDIR at its own scratch folder, so even a run that is stopped leaves
// nothing behind. The path lives in a plain array: the removal runs at exit, when a
// static std::string may already be gone.
inline const char* ScratchFolder()
{
    static char path[1024];
    if (!path[0]) {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(path, sizeof path, "%s/meridox-fuzz.XXXXXX", base && *base ? base : "/tmp");
        if (!::mkdtemp(path)) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            const std::string command = std::string("rm -rf '") + path + "'";
            if (std::system(command.c_str()) != 0) {
            }
        });
    }
    return path;
}

// Replaces the file's contents. A plain write: the product's own writer flushes every file
// to disk, which would slow a run down to a few inputs a second.
inline void WriteScratchFile(const std::string& path, std::string_view contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    FUZZ_CHECK(out.good());
}

}  // namespace fuzzsupport
