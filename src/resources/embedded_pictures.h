#pragma once

#include <cstddef>
#include <string_view>

// The PNG pictures of this folder, compiled into the program: every *.png here is
// embedded under its file name without the extension ("tray_idle" for tray_idle.png).
struct EmbeddedPicture {
    const unsigned char* data = nullptr;  // null when there is no such picture
    std::size_t size = 0;
};

EmbeddedPicture FindEmbeddedPicture(std::string_view name);
