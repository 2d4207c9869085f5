// Colour-plus-depth recognition: a photograph is somewhat colourful, a depth map is grey, so the
// two halves of a side-by-side colour + depth picture differ sharply in mean chroma.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <span>

namespace nuvra::detection {

// Mean chroma (max − min of R, G, B, over 255) of every fourth pixel in every fourth row of the
// band of `column_count` columns from `first_column`, in packed RGBA rows of `row_width` pixels.
// 0 when nothing is sampled (empty or overflowing band); pixels past the buffer are not read.
float verify_rgbd_pixels(std::span<const std::uint8_t> bytes, std::uint64_t row_width, std::uint64_t height,
                         std::uint64_t first_column, std::uint64_t column_count);

// The opening flow's rule: a colourful left band (≥ 0.05) beside a grey right band (≤ 0.06 and at
// most a quarter of the left).
bool is_colour_plus_depth_chroma(float left_chroma, float right_chroma);

// Measures both halves of a picture of even width, height ≥ 1 and exactly width × height × 4 bytes
// and applies the rule; logs "frame-packed RGB-D detected from pixels: ..." when it holds.
bool detect_colour_plus_depth(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);

}  // namespace nuvra::detection
