/*
 * Judges whether a file's bytes are text, writes byte counts for people, and prepares the text the
 * viewer shows. LooksLikeText steps through the bytes with SequenceLength, failing on any control
 * character that text does not hold and counting bytes that begin no valid UTF-8 sequence.
 * TextToView cuts at the limit, then decodes what is left line by line.
 */
#include "restore/viewed_file.h"

#include "restore/restore_command.h"

#include "engine/engine_text.h"

#include <algorithm>

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0.
size_t SequenceLength(std::string_view bytes, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // Lead bytes C2 to F4 start a sequence, while C0, C1 and F5 and above never do. The second
    // byte's range shuts out overlong forms (after E0 or F0), surrogates (after ED) and code
    // points above U+10FFFF (after F4).
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut by the end of the bytes is refused without
    // being read.
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

bool TextControl(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\b' || c == 0x1b;
}

}  // namespace

bool LooksLikeText(std::string_view bytes, size_t limit)
{
    const size_t end = std::min(bytes.size(), limit);
    size_t stray = 0;
    for (size_t i = 0; i < end;) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7f) {
            if (!TextControl(c))
                return false;
            ++i;
            continue;
        }
        const size_t length = SequenceLength(bytes, i);
        if (length == 0) {
            // A character cut by the limit is not a stray byte.
            if (i + 4 > end && end < bytes.size())
                break;
            ++stray;
            ++i;
        } else {
            i += length;
        }
    }
    // 10 stray bytes in 1000 still pass, but 11 do not.
    return stray * 100 <= end;
}

std::string SizeText(uint64_t bytes)
{
    if (bytes == 1)
        return "1 byte";
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    const char* units[] = {"KB", "MB", "GB", "TB"};
    uint64_t unit = 1024;
    size_t index = 0;
    // The loop stops at the largest unit that fits, TB at most. For 1536, the unit is 1024 and
    // tenths is (15360 + 512) / 1024 = 15, so the text is "1.5 KB".
    while (index + 1 < sizeof units / sizeof units[0] && bytes >= unit * 1024) {
        unit *= 1024;
        ++index;
    }
    // Tenths, rounded, without the locale's decimal mark.
    const uint64_t tenths = (bytes * 10 + unit / 2) / unit;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[index];
}

ViewedText TextToView(std::string_view bytes, size_t limit)
{
    ViewedText viewed;
    std::string_view shown = bytes;
    if (bytes.size() > limit) {
        viewed.cut = true;
        const size_t lastBreak = bytes.rfind('\n', limit - 1);
        size_t end = limit;
        if (lastBreak != std::string_view::npos) {
            end = lastBreak + 1;
        } else {
            // bytes[end] exists because the text is longer than limit. Stepping back over
            // continuation bytes leaves a split character out whole.
            while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
                --end;
        }
        shown = bytes.substr(0, end);
    }
    for (const std::string& line : SplitOutputLines(std::string(shown)))
        viewed.text += EngineBytesToText(line) + "\n";
    return viewed;
}
