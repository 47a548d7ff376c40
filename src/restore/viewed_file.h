#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What "View" makes of the bytes of one file, without widgets.

// The most of a file's text the viewer holds; a longer text is cut there.
inline constexpr size_t kViewedTextLimit = size_t{1} << 20;

// Whether the bytes read as text: no NUL byte, no control character other than those
// text files hold (tab, line feed, carriage return, form feed, vertical tab, backspace,
// escape), and at most one byte in a hundred outside valid UTF-8 (a stray Latin-1
// letter is shown escaped; a picture or a program is not text). Only the first `limit`
// bytes are looked at.
bool LooksLikeText(std::string_view bytes, size_t limit = kViewedTextLimit);

// A size for people: "1 byte", "512 bytes", "10.0 KB", "1.5 MB", "2.0 GB" (units of 1024).
std::string SizeText(uint64_t bytes);

// The text the viewer shows: at most `limit` bytes (cut after the last line break
// within them, or at a character's start when there is none), decoded line by line with
// the engine's one rule, every line followed by a line break. `cut` says whether
// something was left out.
struct ViewedText {
    std::string text;
    bool cut = false;
};
ViewedText TextToView(std::string_view bytes, size_t limit = kViewedTextLimit);
