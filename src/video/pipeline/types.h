// The records the video pipeline is built and driven with: the presentation's colour, the view
// and output codes, the build request, the per-source description and the settings applied
// between frames. Plain values, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "color/matrices.h"
#include "ffmpeg_util/colour.h"
#include "gpu/types.h"
#include "settings/display_settings.h"
#include "settings/output_mode.h"
#include "settings/view_mode.h"

namespace nuvra::video::pipeline {

// How the presentation shows colour: what the window's surface holds.
struct OutputColourDescription {
    enum class Kind : std::uint8_t { StandardRange, HighDynamicRange, WideColour };
    Kind kind = Kind::StandardRange;
    float white_nits = 100.0f;  // high dynamic range: the display's SDR white
    float peak = 1.0f;          // high dynamic range: peak over the white; wide colour: the headroom
    std::optional<color::Primaries> display_primaries;
    bool surface_carries_light = false;  // a float surface taking linear light, not encoded colour
    gpu::Format surface_format = gpu::Format::Bgra8Unorm;
    bool operator==(const OutputColourDescription&) const = default;
};

using settings::OutputMode;
using settings::ViewMode;

using settings::Packing;
using settings::packing_of;

// A stored sample aspect ratio (numerator and denominator, both at least 1).
struct SampleAspect {
    std::uint32_t num = 1;
    std::uint32_t den = 1;
    bool operator==(const SampleAspect&) const = default;
};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// What build_video_pipeline makes the pipeline for. Sides below 3 are raised to 2.
struct BuildRequest {
    OutputColourDescription colour;
    PixelSize source;                  // the decoded picture
    PixelSize output;                  // the presentation (0 counts as 1)
    PixelSize colour_size;             // the render size of the colour targets
    std::optional<PixelSize> eye_size; // a fixed eye size; else eyes follow the colour size
    std::uint32_t depth_size = 518;    // side of the square depth maps
    std::uint8_t max_magnification = 0;  // largest magnification of the view framing; 0: none
    OutputMode output_mode = OutputMode::Sbs;
};

// A newly opened source as the pipeline is prepared for it.
struct SourceDescription {
    enum class Kind : std::uint8_t {
        Video = 0, VideoOther = 1, StillPicture = 2, AnimatedPicture = 3, AudioOnly = 4, CaptureDevice = 5,
        ScreenCapture = 6, SplatScene = 7, Volume = 8,
    };
    Kind kind = Kind::Video;
    PixelSize frame;                   // decoded picture or capture size
    bool high_bit_depth = false;       // video only: planes of 16-bit samples
    SampleAspect sample_aspect;        // video only
    ffmpeg_util::ColourDescription colour;  // video, pictures and capture devices
    // Screen capture: its colour facts, from which its description is made.
    bool capture_is_hdr = false;
    float capture_sdr_white_nits = 80.0f;
    std::optional<float> capture_peak_nits;
};

// The eye flags of the view: exchange of the eyes and the output sub-modes.
struct EyeFlags {
    bool swap_eyes = false;
    std::uint8_t swap_requested = 0;
    bool flag_c = false;
    std::uint8_t submode_a = 0;  // 0 to 2
    std::uint8_t submode_b = 0;  // 0 to 2
    bool operator==(const EyeFlags&) const = default;
};

// The depth and stereo settings that the settings step copies into the pipeline between frames.
struct DepthSettings {
    float strength = 0.01f;          // 3D strength: disparity between the eyes per unit of depth
    float convergence = 0.5f;        // the depth that stays in the screen plane
    float neutral_rate = 1.0f;       // how fast hidden depth flattens: factor min(1, 2^(-1/max(v, 0.01)))
    float gamma = 0.65f;             // depth gamma; the remap runs when |gamma - 1| > 0.0001
    float sharpen = 0.0f;            // sharpening of what the output shows; on above 0
    float visualizer_strength = 0.0f;
    std::uint8_t visualizer_kind = 0;
    bool forced_stereo = false;      // a mono-left or mono-right output keeps its depth effect
    float stereo_shift = 0.0f;       // horizontal shift between the eyes of a packed picture (eye widths)
    std::array<std::int32_t, 2> eye_offsets{};  // vertical eye offsets of a packed picture (rows)
    bool operator==(const DepthSettings&) const = default;
};

// What ensure_render_targets makes the colour and eye targets for.
struct FramingRequest {
    bool capped = false;   // the eyes take the cap size (a sphere view's fixed eye size)
    PixelSize cap;
    PixelSize render;      // the wanted render size of the colour targets
};

// A rebuild of the targets that gave up: its step ("render targets" or "eye textures") and the
// GPU's text.
struct RenderTargetFailure {
    std::string step;
    std::string text;
};

}  // namespace nuvra::video::pipeline
