#include <png.h>

#include "ui/baked/baked.h"

namespace nuvra::ui::baked {

Result<Picture> decode_png_rgba(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::unexpected(Error(ErrorKind::InvalidData, image.message));
    image.format = PNG_FORMAT_RGBA;
    Picture picture{.width = image.width, .height = image.height};
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        const std::string reason = image.message;
        png_image_free(&image);
        return std::unexpected(Error(ErrorKind::InvalidData, reason));
    }
    return picture;
}

}  // namespace nuvra::ui::baked
