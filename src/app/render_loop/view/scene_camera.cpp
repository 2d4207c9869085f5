#include "app/render_loop/view/scene_camera.h"

#include <algorithm>
#include <cmath>

#include "app/render_loop/view/internal/vec.h"

namespace nuvra::app::render_loop::view {
namespace {

using namespace internal;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kLookRadiansPerUnit = 0.003f;
constexpr float kPi = 3.1415927f, kTwoPi = 6.2831855f;

bool usable(float length) { return std::isfinite(length) && length > 1e-6f; }

// Only the deltas stay: a roll or a recenter stops every coasting input.
void clear_channels(SceneCamera& camera) {
    for (InputChannel& channel : camera.channels) {
        channel.present = 0;
        channel.velocity = {0, 0};
        channel.held = 0;
    }
}

// The angle wrapped into [-pi, pi).
float wrapped(float angle) {
    float a = std::fmod(angle + kPi, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a - kPi;
}

}  // namespace

void orient_scene_camera(CameraPose& pose, bool keep_side) {
    Vec3 look = pose.look;
    if (!usable(length(look))) return;
    look = normalised(look);
    Vec3 side = cross(look, pose.up_reference);
    if (!usable(length(side))) {
        // Looking along the up reference: keep the old side, made perpendicular to the look.
        side = sub(pose.side, scale(look, dot(pose.side, look)));
        if (!usable(length(side))) return;
    }
    side = normalised(side);
    if (keep_side && dot(pose.side, side) < 0) side = scale(side, -1.0f);
    pose.side = side;
    pose.up = cross(side, look);
    pose.look = look;
}

bool look_rotation(SceneCamera& camera) {
    const Vec3& r = camera.pose.up_reference;
    const Vec3 a = std::fabs(r[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    Vec3 e1 = sub(a, scale(r, dot(a, r)));
    const bool valid = length(e1) > 1e-6f;
    e1 = valid ? normalised(e1) : Vec3{1, 0, 0};
    camera.frame_e1 = e1;
    camera.frame_e2 = cross(r, e1);
    if (camera.mode == 1) return valid;
    const Vec3 d = sub(camera.pose.position, camera.orbit_centre);
    if (length(d) >= 1e-6f) {
        const Vec3 unit = normalised(d);
        camera.pitch = std::asin(std::clamp(dot(unit, r), -1.0f, 1.0f));
        camera.yaw = std::atan2(dot(unit, camera.frame_e2), dot(unit, camera.frame_e1));
    } else {
        camera.pitch = camera.yaw = 0;
    }
    camera.mode = 0;
    return valid;
}

void roll_scene_camera(SceneCamera& camera, float degrees) {
    clear_channels(camera);
    const float theta = degrees * kDegreesToRadians;
    if (theta != 0 && std::isfinite(theta)) {
        CameraPose& pose = camera.pose;
        const Vec3 axis = pose.look;
        const Vec3 turned = rotate_about(pose.up_reference, axis, -theta);
        if (usable(length(turned))) {
            pose.up_reference = normalised(turned);
            pose.side = rotate_about(pose.side, axis, -theta);
            pose.up = rotate_about(pose.up, axis, -theta);
            orient_scene_camera(pose, true);
        }
    }
    look_rotation(camera);
}

void advance_scene_steering(SceneCamera& camera, float distance) {
    camera.orbit_centre = add(camera.pose.position, scale(camera.pose.look, distance));
    camera.distance = distance;
    camera.mode = 0;
    look_rotation(camera);
}

void steering_orientation(SceneCamera& camera) {
    if (camera.mode == 1) return;
    const Vec3 around = add(scale(add(scale(camera.frame_e1, std::cos(camera.yaw)), scale(camera.frame_e2, std::sin(camera.yaw))),
                                  std::cos(camera.pitch)),
                            scale(camera.pose.up_reference, std::sin(camera.pitch)));
    camera.pose.position = add(camera.orbit_centre, scale(around, camera.distance));
    camera.pose.look = sub(camera.orbit_centre, camera.pose.position);
    orient_scene_camera(camera.pose, true);
}

void apply_scene_turn(CameraPose& pose, float horizontal, float vertical) {
    // Right turns look to the right: about the scene's up by the negative angle.
    pose.look = rotate_about(pose.look, normalised(pose.up_reference), -horizontal);
    pose.side = rotate_about(pose.side, normalised(pose.up_reference), -horizontal);
    pose.look = rotate_about(pose.look, pose.side, vertical);
    orient_scene_camera(pose, true);
}

void recenter_scene_camera(std::optional<SceneCamera>& view) {
    if (!view) return;
    SceneCamera& camera = *view;
    clear_channels(camera);
    camera.pose.position = camera.home_pose.position;
    camera.pose.side = camera.home_pose.side;
    camera.pose.up = camera.home_pose.up;
    camera.pose.look = camera.home_pose.look;
    orient_scene_camera(camera.pose, false);
    camera.motion = {};
    if (camera.mode != 0) return;  // free flight keeps its orbit distance
    const float to_centre = length(sub(camera.home_centre, camera.pose.position));
    advance_scene_steering(camera, std::fmax(to_centre, 0.05f * camera.scene_radius));
}

void orbit_scene_camera(std::optional<SceneCamera>& view, float dx, float dy) {
    if (!view) return;
    SceneCamera& camera = *view;
    InputChannel& pointer = camera.channels[0];
    pointer.held = 1;
    if (pointer.present != 1) {
        pointer.present = 1;
        pointer.delta = {0, 0};
    }
    pointer.delta[0] += dx;
    pointer.delta[1] += dy;
    const float f = camera.fine_control ? 0.000325f : 0.0026f;  // radians per pixel
    if (camera.mode != 0) {
        apply_scene_turn(camera.pose, dx * f, -dy * f);
        return;
    }
    float h = -dx * f;
    if (dot(camera.pose.up, camera.pose.up_reference) < 0) h = -h;  // upside down
    camera.mode = 0;
    camera.yaw -= h;
    camera.pitch -= dy * f;
    steering_orientation(camera);
}

void look_drag(LookState& look, float dx, float dy, std::chrono::steady_clock::time_point now) {
    if (!look.enabled) return;
    look.interacted = true;
    if (look.direct) {
        const float yaw = look.yaw + dx * kLookRadiansPerUnit;
        const float pitch = std::clamp(look.pitch + dy * kLookRadiansPerUnit, -kPitchLimit, kPitchLimit);
        if (yaw != look.yaw || pitch != look.pitch) {
            look.changed_at = now;
            look.moved = true;
        }
        look.yaw = yaw;
        look.pitch = pitch;
        if (std::fabs(pitch) >= kPitchLimit) {
            look.vertical_inertia = false;
            look.vertical_inertia_sum = 0;
        }
        return;
    }
    look.drag_mode = true;
    if (!look.drag_started) {
        look.drag_started = true;
        look.drag_sum = {0, 0};
    }
    look.drag_sum[0] += dx;
    look.drag_sum[1] += dy;
    look.pending_yaw += dx;
    // Pending pitch stays within what keeps pitch + pending x 0.003 inside the limit.
    const float low = (-kPitchLimit - look.pitch) / kLookRadiansPerUnit;
    const float high = (kPitchLimit - look.pitch) / kLookRadiansPerUnit;
    look.pending_pitch = std::clamp(look.pending_pitch + dy, low, high);
    if ((high <= 0 && look.vertical_velocity > 0) || (low >= 0 && look.vertical_velocity < 0))
        look.vertical_velocity = 0;
}

std::optional<float> rotation_gesture_angle(float previous_x, float previous_y, float x, float y, float centre_x,
                                            float centre_y) {
    const float px = previous_x - centre_x, py = previous_y - centre_y;
    const float qx = x - centre_x, qy = y - centre_y;
    if (std::hypot(px, py) < 60 || std::hypot(qx, qy) < 60) return std::nullopt;  // too unsteady near the centre
    return wrapped(std::atan2(qy, qx) - std::atan2(py, px));
}

}  // namespace nuvra::app::render_loop::view
