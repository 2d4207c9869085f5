// The per-frame stereo parameter block that every pass drawing the picture in stereo reads (the
// loop's composition, the UI's previews, the headset, the video export, the splat camera): how
// depth strength, convergence, the screen plane and zoom combine. Beside it, the loop's small
// per-frame decisions: whether the view needs depth, whether two view records are equal, and a
// frame count as a duration. Pure functions; render thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::view {


// What `stereo_render_params` reads of the shared state. The copied values are the render
// settings of the passes that read the block; their place in it is fixed here, their meaning
// there.
struct StereoInputs {
    float depth_strength = 0.01f;     // 0..0.02
    float convergence = 0.0f;         // -0.2..0.2
    float convergence_offset = 0.0f;
    float screen_plane = std::numeric_limits<float>::quiet_NaN();  // 0..1, NaN: not set
    bool plane_follows_subject = false;
    bool screen_plane_mode = false;
    std::int32_t eye_shift_x = 0, eye_shift_y = 0;
    bool editor_open = false;
    native::shell::SceneMode scene_mode = native::shell::SceneMode::None;
    std::uint8_t stereo_format = 0;
    float zoom = 1.0f, pan_x = 0.0f, pan_y = 0.0f;  // the flat view
    settings::OutputMode output_mode = settings::OutputMode::Sbs;
    float gain = 1.0f;
    float gain_override = std::numeric_limits<float>::quiet_NaN();
    float limit = std::numeric_limits<float>::quiet_NaN();
    float limit_fallback = std::numeric_limits<float>::quiet_NaN();
    bool fixed_limit = false;
    std::uint32_t copied_a = 0;
    float copied_b = 0.0f;
    std::uint32_t copied_c = 0, copied_d = 0;
    std::uint8_t mode_index = 0;
    std::array<float, 2> mode_values{};
    bool edge_flag = false;
    float edge_value = 0.0f;
    std::int32_t tracked_value = 0;
    bool tracked_on = false, tracked_stopped = false;
    float extra_value = 0.0f;
    std::int32_t diagnostic_value = 0;
    bool diagnostic_override = false;
    native::shell::DiagnosticMode diagnostic_mode = native::shell::DiagnosticMode::MeshParallax;
    bool forcing = false;
    std::array<std::uint8_t, 9> flags{};
};

// The stereo inputs as they stand in the shared window state (the depth controls, the flat view,
// the player facts and the output mode); the copied render settings keep their defaults.
StereoInputs stereo_inputs_of(const native::shell::SharedWindowState& state);

struct StereoRenderParams {
    std::uint32_t pan_x_bits = 0, pan_y_bits = 0;  // f32 bits
    std::int32_t eye_shift_x = 0;   // -64..64
    std::int32_t eye_shift_y = 0;   // -32..32
    float depth_strength = 0.0f;
    float unit = 1.0f;
    float convergence = 0.0f;
    float half_convergence = 0.0f;  // |convergence| / 2
    float gain = 1.0f;
    float limit = 1.6f;
    std::uint32_t copied_a = 0;
    float copied_b = 0.0f;
    std::uint32_t copied_c = 0, copied_d = 0;
    float mode_value = 0.0f;
    float edge_value = 0.0f;
    std::int32_t tracked_value = 0;
    std::array<float, 3> constants{0.97f, 0.05f, 0.08f};
    float extra_value = 0.0f;
    std::int32_t diagnostic_value = 0;
    float zoom = 1.0f;
    std::array<std::uint8_t, 9> flags{};
};

// The block for this frame. `flat_picture`: the caller draws the picture unzoomed (previews).
StereoRenderParams stereo_render_params(const StereoInputs& in, bool flat_picture);

// SipHash-1-3 (zero key) over five flag bytes and the block's fifteen 32-bit values, so that a
// changed block is noticed by comparing one number.
std::uint64_t render_params_fingerprint(const StereoRenderParams& params);

// What `depth_needed` reads beyond the stereo inputs, by role.
struct DepthNeedInputs {
    bool own_zoom_view = false;
    settings::OutputMode output_mode = settings::OutputMode::Sbs;
    bool forcing = false;
    bool depth_flag = false;        // depth is switched on for the view
    bool source_is_3d = false;      // the source's own verdict: it carries two views
    std::uint8_t display_preset = 0;  // 1: the display wants no depth
    native::shell::DiagnosticMode diagnostic_mode = native::shell::DiagnosticMode::MeshParallax;
    bool diagnostic_override = false;
    float depth_strength = 0.0f;
};
// Whether the view needs depth this frame. `request` is the depth-drawing decision's value (2: no
// pipeline view); the stored media kinds 4, 7 and 8 never need it.
bool depth_needed(std::uint32_t request, std::optional<std::uint64_t> media_kind, const DepthNeedInputs& in);

// Three flags of the pipeline's mode fields packed into bits 0, 8 and 16.
std::uint32_t depth_drawing_wanted(bool depth_flag, bool query_state_two, bool region_wants_depth);

// Two view-parameter records: optional ids and optional geometry, floats compared exactly (a NaN
// is never equal).
struct ViewParams {
    std::optional<std::uint32_t> first_id, second_id;
    std::optional<std::array<float, 8>> geometry;
};
bool view_params_eq(const ViewParams& a, const ViewParams& b);

// `count` frames at `rate` frames per second and a speed in per mille as a duration; none for a
// zero count or rate or a result too large.
std::optional<std::chrono::nanoseconds> frames_to_duration(std::uint64_t count, double rate, std::uint32_t speed_permille);

}  // namespace nuvra::app::render_loop::view
