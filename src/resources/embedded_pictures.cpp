/*
 * Looks a name up in the compiled picture table by linear search; an unknown name gives null data
 * and size zero.
 */
#include "resources/embedded_pictures.h"

#include "resources/embedded_pictures_data.h"

EmbeddedPicture FindEmbeddedPicture(std::string_view name)
{
    for (std::size_t i = 0; i < kEmbeddedPictureCount; ++i)
        if (name == kEmbeddedPictures[i].name)
            return EmbeddedPicture{kEmbeddedPictures[i].data, kEmbeddedPictures[i].size};
    return {};
}
