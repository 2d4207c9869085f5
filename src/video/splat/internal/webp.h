// WebP pictures of the splat readers, decoded to 8-bit RGBA rows (a picture without alpha gets
// A = 255). The size is read first so that a caller can refuse a picture before it is decoded.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nuvra::video::splat::detail {

struct WebpSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t rgba_bytes() const { return std::uint64_t{width} * height * 4; }
};

struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4, rows top to bottom
    std::uint64_t texels() const { return std::uint64_t{width} * height; }
};

// The picture's size, or the decoder's reason it is not a WebP picture.
std::optional<WebpSize> webp_size(std::span<const std::uint8_t> bytes, std::string& error);

// The decoded picture, or none with the decoder's reason; a picture whose RGBA form would exceed
// `max_rgba_bytes` is refused before decoding.
std::optional<RgbaPicture> decode_webp_rgba(std::span<const std::uint8_t> bytes, std::uint64_t max_rgba_bytes,
                                            std::string& error);

}  // namespace nuvra::video::splat::detail
