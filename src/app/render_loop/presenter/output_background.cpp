#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/render_loop/presenter/output_background.h"

namespace nuvra::app::render_loop::presenter {
namespace {

using Mode = settings::AmbientBackgroundMode;

struct ModeRow {
    Mode mode;
    float grey;       // negative: the sampled colour
    std::uint32_t code;
    bool needs_blur;
};
constexpr ModeRow kModes[] = {
    {Mode::SolidBlack, 0.0f, 0, false},        {Mode::SolidDarkGray, 0.251f, 1, false},
    {Mode::SolidGray, 0.502f, 2, false},       {Mode::SolidWhite, 1.0f, 3, false},
    {Mode::SolidSampled, -1.0f, 4, false},     {Mode::EdgeBlur, -1.0f, 5, true},
    {Mode::CoverBlur, -1.0f, 6, true},         {Mode::MirrorBlur, -1.0f, 7, true},
    {Mode::VirtualDesktopPassthrough, 0.0f, 8, false},
};
constexpr int kSampleRows[8] = {0, 8, 17, 25, 34, 42, 51, 59};
constexpr std::size_t kSampleRowBytes = 512;
constexpr std::uint32_t kEdgeStyles = 5;
// The share of the output's height one eye gets in a frame-packed frame (1080 of 2205 lines).
constexpr double kFramePackedEyeShare = 0.4897959;

template <std::size_t N>
void put(std::array<std::byte, N>& block, std::size_t at, auto value) {
    static_assert(sizeof(value) == 4);
    std::memcpy(block.data() + at, &value, 4);
}

const ModeRow& row_of(Mode mode) {
    for (const ModeRow& row : kModes)
        if (row.mode == mode) return row;
    return kModes[0];
}

}  // namespace

bool follows_picture_colour(Mode mode) { return row_of(mode).grey < 0.0f; }

float srgb_encode(float linear) {
    return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

BackgroundBlock background_block(const settings::AmbientSettings& ambient, std::optional<Mode> profile_mode,
                                 SampledColour sampled) {
    const ModeRow& row = row_of(profile_mode.value_or(ambient.ambient_background_mode));
    std::array<float, 3> colour{row.grey, row.grey, row.grey};
    if (row.grey < 0.0f)
        for (int c = 0; c < 3; ++c) colour[c] = srgb_encode(std::min(sampled[c] / 65535.0f, 1.0f));
    const bool factored = row.code >= 1 && row.code <= 7;
    BackgroundBlock block;
    block.code = row.code;
    block.needs_ambient_blur = row.needs_blur;
    for (int c = 0; c < 3; ++c) put(block.bytes, 4 * c, colour[c]);
    put(block.bytes, 12, factored ? ambient.ambient_background_intensity : 1.0f);
    put(block.bytes, 16, factored ? ambient.ambient_background_vignette : 0.0f);
    put(block.bytes, 20, factored ? ambient.ambient_background_depth : 0.0f);
    put(block.bytes, 24, row.code);
    put(block.bytes, 28, factored ? ambient.ambient_background_shadow : 0.0f);
    return block;
}

std::array<float, 3> average_sampled_colour(std::span<const std::uint8_t> picture) {
    std::array<double, 3> sum{};
    int kept = 0;
    for (const int y : kSampleRows) {
        for (int x = 0; x <= 105; x += 15) {
            const std::size_t at = static_cast<std::size_t>(y) * kSampleRowBytes + static_cast<std::size_t>(x) * 4;
            if (at + 4 > picture.size() || picture[at + 3] / 255.0 < 0.01) continue;
            for (int c = 0; c < 3; ++c) sum[c] += picture[at + c] / 255.0;
            ++kept;
        }
    }
    if (kept == 0) return {};
    return {static_cast<float>(sum[0] / kept), static_cast<float>(sum[1] / kept), static_cast<float>(sum[2] / kept)};
}

SampledColour sampled_colour_of(const std::array<float, 3>& colour) {
    SampledColour out{};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint16_t>(std::lround(std::clamp(colour[c], 0.0f, 1.0f) * 65535.0f));
    return out;
}

std::array<std::byte, 16> edge_block(const EdgeInputs& in) {
    double width = in.output_width, height = in.output_height;
    if (in.mode == settings::OutputMode::Sbs || in.mode == settings::OutputMode::SbsFull) width /= 2;
    else if (in.mode == settings::OutputMode::Tb || in.mode == settings::OutputMode::TbFull) height /= 2;
    else if (in.mode == settings::OutputMode::FramePacked) height = std::round(height * kFramePackedEyeShare);
    width = std::max(std::round(width), 1.0);
    height = std::max(std::round(height), 1.0);
    const double strength = std::max(in.strength, 0.1f);
    const double picture_w = std::max(in.picture_fraction[0] * width, 1.0), picture_h = std::max(in.picture_fraction[1] * height, 1.0);
    std::uint32_t style = 0;
    if (in.profile_style) style = *in.profile_style;
    else if (in.setting_style && *in.setting_style < kEdgeStyles) style = *in.setting_style;
    else if (!in.setting_style && in.fallback_style && *in.fallback_style < kEdgeStyles) style = *in.fallback_style;
    std::array<std::byte, 16> block{};
    put(block, 0, static_cast<float>(16.0 * strength / picture_w));
    put(block, 4, static_cast<float>(16.0 * strength / picture_h));
    put(block, 8, style);
    return block;
}

}  // namespace nuvra::app::render_loop::presenter
