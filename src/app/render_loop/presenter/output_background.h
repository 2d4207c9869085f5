// What lies behind the picture in the output, as the blocks the output stages read: the ambient
// background (a grey, or the picture's average colour, optionally blurred from the picture) and
// the soft edge of the picture. The render loop writes the same blocks into every output stage of
// the video pipeline once per frame; here they are made. Pure. Render thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "settings/depth_settings.h"
#include "settings/output_mode.h"

namespace nuvra::app::render_loop::presenter {

// The block at byte 40 of each output stage's uniforms: sRGB-encoded colour, the ambient factors
// (intensity, vignette), the depth factor, the background code, and the shadow last.
inline constexpr std::size_t kBackgroundBlockOffset = 40;
struct BackgroundBlock {
    std::array<std::byte, 32> bytes{};
    bool needs_ambient_blur = false;  // the pipeline runs its ambient blur chain
    std::uint32_t code = 0;
};

// The picture's average colour as the output keeps it: four 16-bit unorm channels (r, g, b, spare).
using SampledColour = std::array<std::uint16_t, 4>;

// `profile_mode`: the image profile's own choice, which wins over the setting.
BackgroundBlock background_block(const settings::AmbientSettings& ambient,
                                 std::optional<settings::AmbientBackgroundMode> profile_mode, SampledColour sampled);

// True for the modes whose backdrop takes the picture's average colour.
bool follows_picture_colour(settings::AmbientBackgroundMode mode);

// x <= 0.0031308: 12.92 x; else 1.055 x^(1/2.4) - 0.055.
float srgb_encode(float linear);

// The mean colour (0..1) of an 8 x 8 grid of a 120 x 68 RGBA8 picture with 512-byte rows,
// leaving out pixels whose alpha is below 0.01; zero when none is left.
std::array<float, 3> average_sampled_colour(std::span<const std::uint8_t> picture);
// A colour in 0..1 as the output keeps it.
SampledColour sampled_colour_of(const std::array<float, 3>& colour);

// The block at byte 144: the edge's feather across and down (16 x the strength, at least 0.1, per
// pixel of the picture as the output shows it), its style, zero.
inline constexpr std::size_t kEdgeBlockOffset = 144;
struct EdgeInputs {
    float strength = 0;
    std::array<float, 2> picture_fraction{1, 1};  // the picture's width and height in the output eye
    std::uint32_t output_width = 0, output_height = 0;
    settings::OutputMode mode = settings::OutputMode::Sbs;
    std::optional<std::uint32_t> profile_style;  // the image profile's style, which wins
    std::optional<std::uint32_t> setting_style, fallback_style;
};
std::array<std::byte, 16> edge_block(const EdgeInputs& inputs);

}  // namespace nuvra::app::render_loop::presenter
