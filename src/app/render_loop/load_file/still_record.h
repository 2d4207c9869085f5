// The still-picture record from decoded RGBA pixels: the one place where a route that already
// holds RGBA pixels (a cover picture, an FFmpeg picture, an SVG rendering, a frame grab) makes the
// Still source the render loop shows. Pictures within the texture cap keep the caller's buffers;
// larger ones are fitted with their full-size original kept. Any thread (fitting blocks).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "input/image/still/decoded_still.h"

namespace nuvra::app::render_loop::load_file {

// Errors: "image has zero dimensions: {w}x{h}"; "decoded RGBA buffer mismatch: {len} bytes for
// {w}x{h} (expected {expected})" for an 8-bit buffer (or a half-float one, counted in values)
// that does not hold width x height pixels.
input::image::ImageResult<input::image::DecodedStill> still_to_rgba(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba8,
    std::optional<std::vector<std::uint16_t>> rgba_half, std::uint32_t texture_cap,
    const input::image::ColourDescription& colour);

}  // namespace nuvra::app::render_loop::load_file
