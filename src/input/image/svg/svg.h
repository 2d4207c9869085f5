// SVG pictures: parsed and drawn with librsvg (text through the system's fontconfig faces) at a
// size fit for display, a small drawing enlarged until its longer side is 3,840 pixels, never
// beyond the texture limit. Blocks; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

struct SvgRasterSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const SvgRasterSize&) const = default;
};

// The raster size of a drawing of intrinsic size width x height under the texture limit.
SvgRasterSize svg_raster_size(float width, float height, std::uint32_t fit_limit);

// The drawing in `bytes` as a still. Errors (Codec, no retry): "not a readable SVG: {}",
// "no {}x{} canvas could be allocated".
ImageResult<DecodedStill> render_svg(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit);

// True when the file's first 4,096 bytes, past byte-order marks, white space, processing
// instructions, comments and a DOCTYPE, begin with an <svg element.
bool looks_like_svg(std::span<const std::uint8_t> head);

}  // namespace nuvra::input::image
