// The stereo decision at load: how a newly installed source carries its two views, how sure that
// is and what field of view it covers, from (in order of trust) a decision carried by the open
// result, the container's stereo statement, a layout token in the name, the frame's shape and the
// pixels; then the format choice that turns the decision into the pipeline's input mode. Pure
// functions apart from their log lines; the render thread calls them while it installs a source.
// Log target nuvra::app::render_loop::load_file (the picture aspect rules: nuvra::detection::format).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "detection/format.h"
#include "detection/stereo_pixel_verify.h"
#include "settings/view_mode.h"

namespace nuvra::ffmpeg_util {
struct DecodedFrame;
}

namespace nuvra::app::render_loop::load_file {

// One decision: field of view in degrees (0: not stated), the layout, the confidence and two
// bytes carried along unchanged (the first is copied into the view state by the format choice).
struct StereoDecision {
    std::uint32_t fov = 0;
    detection::StereoLayout layout{detection::LayoutKind::TwoD};
    detection::LayoutCertainty confidence = detection::LayoutCertainty::Unknown;
    std::array<std::uint8_t, 2> extra{};
    bool operator==(const StereoDecision&) const = default;

    // The 64-bit form: fov in bits 0..31, the layout code (0 to 3 the pre-composited kinds, 4
    // TwoD ... 10 Rgbd) in 32..39, the confidence in 40..47, the extra bytes above.
    std::uint64_t pack() const;
    static StereoDecision unpack(std::uint64_t word);
};

// "Explicit", "Ambiguous", "Unknown".
std::string_view confidence_name(detection::LayoutCertainty confidence);

// Which halves the pixel check compares.
enum class PixelCheckPlan : std::uint8_t { None, SideBySide, TopBottom, Both };

// No check when the container states a format, when the path's name carries a layout hint, or
// for an empty frame; otherwise by layout: a flat frame tests the halves its even sides allow,
// a side-by-side (top-bottom) frame tests side by side (top-bottom) on an even width (height).
PixelCheckPlan plan_pixel_check(detection::StereoLayout layout, std::string_view path, bool has_container_hint,
                                std::uint32_t width, std::uint32_t height);

// A colour picture whose right half is a grey depth map: Rgbd/Explicit, else nothing.
std::optional<StereoDecision> detect_rgbd_pixels(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba);

// The decision a pixel verdict supports. Pre-composited, row-interleaved and colour-plus-depth
// decisions and an inconclusive verdict keep it; a side-by-side (top-bottom) decision stays only
// when that split was confirmed, else it becomes TwoD/Unknown; a flat decision takes a confirmed
// split at full size, covering 360 degrees when one eye is at least 3840 wide and 2:1.
StereoDecision stream_layout_choice(const StereoDecision& decision, const detection::StereoPixelVerdict& verdict,
                                    std::uint32_t display_width, std::uint32_t display_height);

// The display size of a frame stored with a sample aspect: the stretched side rounded up and
// saturated; unchanged for a 1:1 aspect or an empty frame.
std::array<std::uint32_t, 2> display_size_for_aspect(std::uint32_t num, std::uint32_t den, std::uint32_t width,
                                                     std::uint32_t height);

// The video's own decision from its name, frame shape and container statement (no pixels).
StereoDecision guess_video_format(std::string_view path, std::uint32_t width, std::uint32_t height,
                                  const std::optional<detection::ContainerHint>& container);

// The decision for a video's first frame: the name, shape and container decision, then the
// pixel check on the frame's luma plane when the plan asks for one. `inconclusive` is set when the
// check found nothing to read (the stereo re-check then watches playback).
struct VideoDecision {
    StereoDecision decision;
    PixelCheckPlan plan = PixelCheckPlan::None;
    bool inconclusive = false;
};
VideoDecision decide_video_stereo(std::string_view path, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t sample_aspect_num, std::uint32_t sample_aspect_den,
                                  const std::optional<detection::ContainerHint>& container,
                                  const ffmpeg_util::DecodedFrame* first_frame);

// The layout of a still or animated picture: name hint, container statement or aspect rules
// (logged as "image detect: ..."), then the colour-plus-depth, halves and anaglyph tests on its
// RGBA pixels. `aspect_width` x `aspect_height` is the original's size when the shown picture was
// fitted; the pixel tests use the shown picture. `anaglyph_found` is set when the pixels proved
// an anaglyph.
StereoDecision detect_picture_layout(std::string_view path, const std::optional<detection::ContainerHint>& container,
                                     std::uint32_t aspect_width, std::uint32_t aspect_height, std::uint32_t width,
                                     std::uint32_t height, std::span<const std::uint8_t> rgba, bool* anaglyph_found);

// ---- Format choice ------------------------------------------------------------------------------

// How the pipeline takes the source's views (the settings' numbering).
using settings::ViewMode;
std::string_view input_mode_name(ViewMode mode);

// A projection code: 0 Flat ... 15 EquiAngularCubemap; 255 not stated.
inline constexpr std::uint8_t kProjectionNotStated = 255;

struct FormatChoiceInputs {
    ViewMode default_mode = ViewMode::DepthDriven;  // the settings' default format
    std::uint8_t default_projection = 0;
    bool two_d_default_flat = false;   // flat sources play flat by default
    bool views_side_by_side = false;   // the source is a known two-view picture
    std::uint8_t decoder_stereo_kind = 0;  // 1 to 6: the decoder delivers two views itself
    bool convert_to_3d = false;        // the 2D-to-3D toggle
    bool use_source_depth = false;
    ViewMode remembered_sbs = ViewMode::SbsHalf;
    ViewMode remembered_tb = ViewMode::TbHalf;
    // The user's format for this very path earlier in the session: bytes low to high projection,
    // input mode, side-by-side variant, top-bottom variant.
    std::optional<std::uint32_t> session_choice;
};

struct FormatChoice {
    ViewMode mode = ViewMode::TwoD;
    ViewMode remembered_sbs = ViewMode::SbsHalf;
    ViewMode remembered_tb = ViewMode::TbHalf;
    bool automatic = false;  // a flat source the depth stage may still turn into 3D
    std::uint8_t projection = 0;
    std::uint8_t extra = 0;  // the decision's first extra byte
    bool operator==(const FormatChoice&) const = default;
};

// Never fails; logs the saved default and the session choice when they apply.
FormatChoice apply_stereo_format_choice(const StereoDecision& decision, std::uint8_t projection,
                                        const FormatChoiceInputs& inputs);

// The active-space lines between the eyes of an HDMI frame-packed picture (1280 x 1470: 30,
// 1920 x 2205: 45) taken as top-bottom; nothing otherwise. Logs the trim.
std::optional<std::int32_t> frame_packing_gap(std::uint32_t width, std::uint32_t height, ViewMode mode);

}  // namespace nuvra::app::render_loop::load_file
