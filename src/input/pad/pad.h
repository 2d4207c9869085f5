// Bringing a picture to another size without resampling: the top-left part is kept, a larger
// size repeats the last column and the last row (never a transparent or black border), so that
// the GPU samples no foreign colour at the edge. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nuvra::input::pad {

// `pixels` holds width x height pixels of 4 bytes (RGBA 8-bit), rows top to bottom, no padding.
// The result holds target_width x target_height pixels: the top-left min(width, target_width) x
// min(height, target_height) pixels, each row continued with its last pixel, each further row a
// copy of the last filled one. A source without rows or columns gives zeros; a target without
// rows or columns gives an empty buffer.
std::vector<std::uint8_t> pad_to_size(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t target_width,
                                      std::uint32_t target_height);

// The same for pixels of four 16-bit samples (RGBA u16 or RGBA half floats).
std::vector<std::uint16_t> pad_to_size_wide(std::span<const std::uint16_t> samples, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t target_width,
                                            std::uint32_t target_height);

}  // namespace nuvra::input::pad
