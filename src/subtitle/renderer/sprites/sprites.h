// The frame atlas of laid-out subtitles: shelf packing of the cue images (tallest first, a
// transparent gutter around each) and the copy of straight-alpha images into the premultiplied
// atlas (colour premultiplied in linear light, stored sRGB-encoded). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvra::subtitle::renderer::sprites {

inline constexpr std::uint32_t kMaxAtlasSide = 8192;

struct AtlasSize {
    std::uint32_t width = 0, height = 0;
};
struct AtlasPlace {
    std::uint32_t x = 0, y = 0;
};

struct Packing {
    AtlasSize size;
    std::vector<AtlasPlace> places;  // per image, in the order given
    std::vector<std::size_t> order;  // the images in packing order (tallest first, stable)
};

// Packs images of the given sizes for a canvas of canvas_width x canvas_height; none when the
// atlas would pass its limits (wider or taller than 8192, or more than twice the canvas area):
// the caller then composes one canvas per eye instead.
std::optional<Packing> pack_atlas(std::span<const AtlasSize> images, std::uint32_t canvas_width,
                                  std::uint32_t canvas_height);

// The 65,536-entry table: entry a * 256 + v is the sRGB byte v premultiplied by alpha a in linear light.
const std::vector<std::uint8_t>& premultiply_table();

// Copies a straight-alpha image (rows of image_width pixels) to (x, y) of the atlas,
// premultiplying; rows that would pass the atlas's end are not copied.
void blit_premultiplied(std::span<std::uint8_t> atlas, std::uint32_t atlas_width, std::uint32_t x, std::uint32_t y,
                        std::span<const std::uint8_t> image, std::uint32_t image_width);

}  // namespace nuvra::subtitle::renderer::sprites
