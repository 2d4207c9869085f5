// Surround pictures (360° and 180° projections) are looked at along a view axis given by the
// view's yaw, pitch and roll, and the picture carries an orientation that levelling turns. This
// holds the view axis, the level angle, turning the orientation about the axis (level control,
// buttons, a two-point twist), the reset of the whole view, and the tests that tell whether the
// view is still moving. Render thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/render_loop/view/scene_camera.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::view {

using Quaternion = std::array<float, 4>;  // x, y, z, w

// The splat scene's lens as far as its glide is concerned.
struct SceneLens {
    float indicator_countdown = 0, indicator_fade = 0;
    float aperture_radius = 0;
    std::optional<float> focus_distance;  // the current focus, when valid
    std::optional<float> held_target;
    std::optional<float> manual_focus;
};

// The view state of the picture (the video pipeline keeps it).
struct PictureViewState {
    bool holds_picture = true;
    float view_yaw = 0, view_pitch = 0;  // radians
    float view_fov = 0.95993108f;        // vertical, radians (20° to 120°)
    float view_aspect = 1.7777778f;
    std::array<float, 4> velocities{};
    float view_roll = 0;                 // degrees
    Quaternion orientation{0, 0, 0, 1};  // the copy of the shared picture orientation
    InputChannel drag;                   // the view's own drag
    // The view the cached surround picture was drawn with.
    struct CachedView {
        bool valid = false;
        std::array<float, 4> values{};   // yaw, pitch, field of view, aspect
        std::array<float, 9> rotation{};
    } cached;
    bool has_cached_picture = false;
    float tilt_a = 0.34906587f, tilt_b = 0.20943952f;  // two further angles of the view (20°, 12°)
    std::uint8_t check_switch = 0;
    settings::ViewMode view_mode = settings::ViewMode::TwoD;  // the surround modes are made from depth
    std::uint8_t marker_switch = 0;
    bool source_marker_set = false;      // the source carries a set marker
    std::optional<SceneCamera> scene;    // a three-dimensional view
    bool scene_is_splat = false;
    SceneLens lens;
};

// The unit view direction in the picture's frame.
std::array<float, 3> view_axis(const PictureViewState& view);
// The rotation the surround picture is drawn with: the orientation, turned about the view axis by
// the view's roll (rows of a 3 x 3 matrix).
std::array<float, 9> current_view_rotation(const PictureViewState& view);

// The level angle in degrees: how far the orientation's twist about the view axis tilts the
// world's up away from the view's up.
float level_angle_from_view(const PictureViewState& view, const Quaternion& orientation);
// Turns the orientation about the view axis by `angle` radians (a non-unit orientation is
// normalised even for a zero angle); turning by x raises the level angle by x in degrees.
void rotate_by_quaternion(Quaternion& orientation, const PictureViewState& view, float angle);
// The angle a pointer pair swept around a centre turns the orientation; nothing within 60 pixels.
void twist_gesture(Quaternion& orientation, const PictureViewState& view, float x1, float y1, float x2, float y2,
                   float cx, float cy);
// The level control's slider (0..1, middle level) applied when the difference reaches half a degree.
void apply_level_control(Quaternion& orientation, const PictureViewState& view, float slider);

// The shared orientation as a quaternion, and storing one back.
Quaternion shared_orientation(const native::shell::SharedWindowState& state);
void store_orientation(native::shell::SharedWindowState& state, const Quaternion& orientation);
// Quarter turns asked for since the last frame, applied while a surround view shows.
void apply_quarter_turns(native::shell::SharedWindowState& state, const PictureViewState& view, bool surround_shown);

// The view back to its start: the picture's view angles, drag and coasting, cache and camera, then
// always convergence 0, depth strength 0.01 (and 0.65 beside it), the flat view, and the toast
// "overlay.viewReset" (id "view-reset").
void reset_view(native::shell::SharedWindowState& state, PictureViewState& view);

// ---- Is the view still moving? ----

bool view_changed_since_cache(const PictureViewState& view);
bool view_coasting(const PictureViewState& view);
bool scene_lens_animating(const PictureViewState& view);

}  // namespace nuvra::app::render_loop::view
