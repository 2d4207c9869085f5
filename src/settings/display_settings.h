// How the stereo picture leaves the program on a desktop display: output modes, eye swap, mirror
// flips, Leia SR and scene-view options, the default input format. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/output_mode.h"
#include "settings/view_mode.h"

namespace nuvra::settings {

enum class AnaglyphPreset : std::uint8_t {
    RedCyanTrue, RedCyanGray, RedCyanHalf, RedCyanDubois, RedCyanOptimized,
    GreenMagentaTrue, GreenMagentaGray, GreenMagentaHalf, GreenMagentaDubois,
    AmberBlueTrue, AmberBlueGray, AmberBlueHalf, AmberBlueDubois, RedGreen, RedBlue,
};

enum class InterleavedMode : std::uint8_t { Row, Column, Checkerboard };

enum class HalfFlip : std::uint8_t { None, Horizontal, Vertical };

// Mirror flips of the two halves of the stereo picture, for rigs that show one half by a mirror.
struct HalfFlips {
    HalfFlip first = HalfFlip::None;   // left or top half
    HalfFlip second = HalfFlip::None;  // right or bottom half
    bool operator==(const HalfFlips&) const = default;
};

enum class Projection : std::uint8_t {
    Flat, Vr180, Vr190, Vr220, Vr360, Fisheye144, Fisheye180, Fisheye180Equisolid,
    Fisheye180Stereographic, Fisheye180Orthographic, Fisheye190, Fisheye200, Fisheye220,
    Fisheye360, Cubemap, Eac,
};

struct DefaultInputFormat {
    ViewMode format = ViewMode::DepthDriven;
    Projection projection = Projection::Flat;
    bool operator==(const DefaultInputFormat&) const = default;
};

// Whether a flat video opens converted to 3D or plays as it is.
enum class TwoDDefault : std::uint8_t { ConvertTo3d, Flat };

struct DisplaySettings {
    std::optional<OutputMode> output_mode_fullscreen;  // unset: follow the windowed mode's choice
    OutputMode output_mode_windowed = OutputMode::Sbs;
    std::optional<std::string> fullscreen_monitor;     // opaque monitor name; unset: no particular one
    bool duplicate_ui_fullscreen = true;
    bool duplicate_ui_windowed = false;
    AnaglyphPreset anaglyph_preset = AnaglyphPreset::RedCyanOptimized;
    InterleavedMode interleaved_mode = InterleavedMode::Row;
    bool display_swap_eyes_fullscreen = false;
    bool display_swap_eyes_windowed = false;
    HalfFlips display_half_flips_fullscreen;
    HalfFlips display_half_flips_windowed;
    bool hdr_passthrough = false;
    bool leia_head_tracking = true;
    float leia_crosstalk_strength = 1.0f;  // [0, 10]
    bool splat_head_follow = true;
    float splat_pop_out = 1.0f;            // [0, 4]
    float scene_eye_distance = 1.0f;       // [0, 4]
    DefaultInputFormat default_input_format;
    TwoDDefault two_d_default = TwoDDefault::ConvertTo3d;
    bool operator==(const DisplaySettings&) const = default;
};

}  // namespace nuvra::settings
