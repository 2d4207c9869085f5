#include "app/render_loop/view/orientation.h"

#include <algorithm>
#include <cmath>

#include "app/render_loop/view/internal/vec.h"
#include "i18n/i18n.h"
#include "native/shell/player_command.h"

namespace nuvra::app::render_loop::view {
namespace {

using namespace internal;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr Quat kIdentity{0, 0, 0, 1};

Quat normalised_or_identity(const Quat& q) {
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(std::isfinite(n) && n >= 1e-4f)) return kIdentity;
    return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

M3<float> axis_angle_matrix(const Vec3& axis, float angle) {
    M3<float> m{};
    const Vec3 columns[3] = {rotate_about({1, 0, 0}, axis, angle), rotate_about({0, 1, 0}, axis, angle),
                             rotate_about({0, 0, 1}, axis, angle)};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = columns[j][i];
    return m;
}

// The shortest-arc rotation carrying the unit vector `a` onto the unit vector `b`.
M3<float> shortest_arc(const Vec3& a, const Vec3& b) {
    const Vec3 axis = cross(a, b);
    const float c = std::clamp(dot(a, b), -1.0f, 1.0f);
    if (length(axis) < 1e-6f) {
        if (c > 0) return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        const Vec3 helper = std::fabs(a[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 perpendicular = normalised(sub(helper, scale(a, dot(helper, a))));
        return axis_angle_matrix(perpendicular, 3.1415927f);
    }
    return axis_angle_matrix(normalised(axis), std::acos(c));
}

bool channel_coasts(const InputChannel& channel) {
    return !channel.held && (channel.velocity[0] != 0 || channel.velocity[1] != 0);
}

}  // namespace

std::array<float, 3> view_axis(const PictureViewState& view) {
    const float y = view.view_yaw, p = view.view_pitch, r = view.view_roll * kDegreesToRadians;
    const Vec3 d{-std::sin(y) * std::cos(p), -std::sin(p), std::cos(y) * std::cos(p)};
    return {d[0] * std::cos(r) - d[1] * std::sin(r), d[0] * std::sin(r) + d[1] * std::cos(r), d[2]};
}

std::array<float, 9> current_view_rotation(const PictureViewState& view) {
    Vec3 axis = view_axis(view);
    M3<float> m = quat_matrix(view.orientation);
    if (length(axis) > 1e-6f) m = mul(axis_angle_matrix(normalised(axis), view.view_roll * kDegreesToRadians), m);
    return {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
}

float level_angle_from_view(const PictureViewState& view, const Quaternion& orientation) {
    Vec3 a = view_axis(view);
    if (!(std::isfinite(length(a)) && length(a) >= 1e-6f)) return 0;
    a = normalised(a);
    const M3<float> m = quat_matrix(orientation);
    const M3<float> twist = mul(transposed(shortest_arc(a, normalised(mul(m, a)))), m);
    const auto perpendicular = [&](const Vec3& v) { return sub(v, scale(a, dot(v, a))); };
    Vec3 u = perpendicular({0, 1, 0});
    if (!(length(u) > 1e-4f)) u = perpendicular({1, 0, 0});
    if (!(length(u) > 1e-4f)) return 0;
    Vec3 v = perpendicular(mul(twist, u));
    if (!(length(v) > 1e-4f)) return -0.0f;
    u = normalised(u);
    v = normalised(v);
    const float theta = std::atan2(dot(a, cross(u, v)), std::clamp(dot(u, v), -1.0f, 1.0f));
    return -theta * kRadiansToDegrees;
}

void rotate_by_quaternion(Quaternion& orientation, const PictureViewState& view, float angle) {
    Quat q = normalised_or_identity(orientation);
    if (angle == 0 || !std::isfinite(angle)) {
        orientation = q;
        return;
    }
    const Vec3 a = view_axis(view);
    const float s = std::sin(-angle / 2);
    orientation = normalised_or_identity(quat_mul(q, {a[0] * s, a[1] * s, a[2] * s, std::cos(-angle / 2)}));
}

void twist_gesture(Quaternion& orientation, const PictureViewState& view, float x1, float y1, float x2, float y2,
                   float cx, float cy) {
    if (const auto angle = rotation_gesture_angle(x1, y1, x2, y2, cx, cy)) rotate_by_quaternion(orientation, view, *angle);
}

void apply_level_control(Quaternion& orientation, const PictureViewState& view, float slider) {
    const float target = std::round((slider - 0.5f) * 2 * 180);
    const float current = level_angle_from_view(view, orientation);
    if (std::fabs(target - current) >= 0.5f) rotate_by_quaternion(orientation, view, (target - current) * kDegreesToRadians);
}

Quaternion shared_orientation(const native::shell::SharedWindowState& state) {
    const auto& o = state.stereo.orientation;
    return {o[0].load(), o[1].load(), o[2].load(), o[3].load()};
}

void store_orientation(native::shell::SharedWindowState& state, const Quaternion& orientation) {
    for (std::size_t i = 0; i < 4; ++i) state.stereo.orientation[i] = orientation[i];
}

void apply_quarter_turns(native::shell::SharedWindowState& state, const PictureViewState& view, bool surround_shown) {
    const std::int32_t turns = state.stereo.quarter_turn_requests.exchange(0);
    if (turns == 0 || !surround_shown) return;
    Quaternion q = shared_orientation(state);
    rotate_by_quaternion(q, view, static_cast<float>(turns) * 1.5707964f);
    store_orientation(state, q);
}

void reset_view(native::shell::SharedWindowState& state, PictureViewState& view) {
    if (view.holds_picture) {
        view.view_yaw = view.view_pitch = 0;
        view.view_fov = 0.95993108f;  // 55°
        view.view_aspect = 1.7777778f;
        view.drag.present = 0;
        view.drag.velocity = {0, 0};
        view.drag.held = 0;
        view.velocities = {};
        view.cached.valid = false;
        view.tilt_a = 0.34906587f;
        view.tilt_b = 0.20943952f;
        recenter_scene_camera(view.scene);
        if (view.scene || state.stereo.scene_depth_selected) state.stereo.scene_depth_scale = 1.0f;
    }
    state.stereo.convergence = 0.0f;
    state.stereo.depth_strength = 0.01f;
    state.stereo.depth_shape = 0.65f;
    native::shell::reset_flat_view(state);
    ui::toasts::push_toast(state.toast_queue, i18n::tr("overlay.viewReset").str(), 0, "view-reset");
}

bool view_changed_since_cache(const PictureViewState& view) {
    if (!view.check_switch || !settings::made_from_depth(view.view_mode)) return false;
    if (view.marker_switch == 1 && !view.source_marker_set) return false;
    if (!view.has_cached_picture || !view.cached.valid) return false;
    const std::array<float, 4> now{view.view_yaw, view.view_pitch, view.view_fov, view.view_aspect};
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!(now[i] == view.cached.values[i])) return true;  // a NaN counts as a change
    const std::array<float, 9> rotation = current_view_rotation(view);
    for (std::size_t i = 0; i < rotation.size(); ++i)
        if (!(rotation[i] == view.cached.rotation[i])) return true;
    return false;
}

bool view_coasting(const PictureViewState& view) {
    if (channel_coasts(view.drag)) return true;
    if (std::any_of(view.velocities.begin(), view.velocities.end(), [](float v) { return v != 0; })) return true;
    if (!view.scene) return false;
    const auto& channels = view.scene->channels;
    if (channel_coasts(channels[0]) || channel_coasts(channels[1])) return true;
    return channel_coasts(channels[2]);
}

bool scene_lens_animating(const PictureViewState& view) {
    if (!view.scene || !view.scene_is_splat) return false;
    const SceneLens& lens = view.lens;
    if (lens.indicator_countdown > 0 || lens.indicator_fade > 0) return true;
    if (!(lens.aperture_radius > 0)) return false;
    const std::optional<float> target = lens.manual_focus ? lens.manual_focus : lens.held_target;
    return lens.focus_distance && target && !(*lens.focus_distance == *target);
}

}  // namespace nuvra::app::render_loop::view
