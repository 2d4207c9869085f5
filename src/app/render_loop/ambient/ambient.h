// The picture's average colour for the ambient backdrop, read straight from memory the CPU
// already holds: 64 pixels on an 8 x 8 grid of a still's RGBA pixels or of a decoded video
// picture's planes, in linear light. No GPU read-back. Also the borrowed view of a decoded
// picture that the scene-cut detector measures. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "detection/scene_cut.h"

namespace nuvra::ffmpeg_util {
struct DecodedFrame;
}

namespace nuvra::app::render_loop::ambient {

using LinearColour = std::array<float, 3>;  // red, green, blue in linear light, 0..1

// An sRGB value in 0..1 to linear light.
double srgb_to_linear(double encoded);

// The mean of the grid pixels x = floor(i w / 8), y = floor(j h / 8) of a tightly packed RGBA8
// picture, leaving out pixels whose alpha is below 0.01; black when every one is left out.
// Nothing for a picture under 2 x 2 or one whose bytes are fewer than its size says.
std::optional<LinearColour> sample_still_colour(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height);

// The same grid over a decoded picture's planes (BT.601 studio range to RGB, 10-bit samples read
// at 8 bits); nothing when the picture has no planes in memory or is under 2 x 2.
std::optional<LinearColour> sample_frame_colour(const ffmpeg_util::DecodedFrame& frame);

// The picture's planes as the scene-cut detector reads them (no planes: an empty view).
detection::SceneCutPicture scene_cut_picture_of(const ffmpeg_util::DecodedFrame& frame);

}  // namespace nuvra::app::render_loop::ambient
