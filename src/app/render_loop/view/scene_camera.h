// The camera of three-dimensional views (splat scenes, volume views): its pose and orbit kept
// consistent, rolled about its look direction, returned to its home pose and orbited by a pointer
// drag; and the two pointer gestures that turn pointer motion into view angles (the look-around
// drag of surround pictures and the rotation gesture). Render thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace nuvra::app::render_loop::view {

using Vec3f = std::array<float, 3>;

// One pointer or stick input of the camera: its accumulated motion and its coasting velocity.
struct InputChannel {
    std::uint32_t present = 0;
    std::array<float, 2> delta{};
    std::array<float, 2> velocity{};
    std::uint8_t held = 0;
};

struct CameraPose {
    Vec3f position{0, 0, 0};
    Vec3f side{1, 0, 0};
    Vec3f up{0, 1, 0};
    Vec3f look{0, 0, -1};
    Vec3f up_reference{0, 1, 0};  // the scene's up, which a roll turns
};

struct SceneCamera {
    std::array<float, 8> motion{};  // the steering's own motion state
    std::uint32_t mode = 0;         // 0 orbit, 1 free flight
    float yaw = 0, pitch = 0;       // orbit angles of the position around `orbit_centre`
    float distance = 1;
    std::array<InputChannel, 3> channels{};  // the first is the pointer's orbit channel
    Vec3f home_centre{0, 0, 0};
    float scene_radius = 1;
    struct HomePose {
        Vec3f position{0, 0, 0}, side{1, 0, 0}, up{0, 1, 0}, look{0, 0, -1};
    } home_pose;
    CameraPose pose;
    Vec3f orbit_centre{0, 0, 0};
    std::uint8_t fine_control = 0;  // set: pointer orbiting is eight times slower
    Vec3f frame_e1{1, 0, 0}, frame_e2{0, 0, -1};  // the orbit frame around `up_reference`
};

// Rebuilds side and up from `look` and `up_reference` (side = look x up_reference, up = side x
// look); `keep_side` keeps the side pointing the way it did. Leaves a degenerate pose unchanged.
void orient_scene_camera(CameraPose& pose, bool keep_side);
// The orbit frame from `up_reference`, and in orbit mode the orbit angles of the position; true
// when the frame was valid.
bool look_rotation(SceneCamera& camera);
// Rolls the camera about its look direction by `degrees` (the up reference turns with it).
void roll_scene_camera(SceneCamera& camera, float degrees);
// Back to the home pose; in orbit mode around the home centre.
void recenter_scene_camera(std::optional<SceneCamera>& camera);
// A pointer drag of (dx, dy) pixels orbits the camera (or turns it in free flight).
void orbit_scene_camera(std::optional<SceneCamera>& camera, float dx, float dy);

// The camera's steering steps that the orbit operations use.
void advance_scene_steering(SceneCamera& camera, float distance);
void steering_orientation(SceneCamera& camera);
// One turn step of a free-flying camera: `horizontal` about the scene's up, `vertical` about its
// side, in radians.
void apply_scene_turn(CameraPose& pose, float horizontal, float vertical);

// ---- Look-around and rotation gestures ----

inline constexpr float kPitchLimit = 1.4137167f;  // 81°

struct LookState {
    bool enabled = false, direct = false;
    float yaw = 0, pitch = 0;  // radians
    bool moved = false;
    std::optional<std::chrono::steady_clock::time_point> changed_at;
    bool interacted = false;
    bool drag_started = false;
    std::array<float, 2> drag_sum{};
    bool drag_mode = false;
    float pending_yaw = 0, pending_pitch = 0;  // pointer units still to apply
    float vertical_velocity = 0;
    bool vertical_inertia = false;
    float vertical_inertia_sum = 0;
};
// Turns pointer motion (window units since the last frame) into yaw and pitch.
void look_drag(LookState& look, float dx, float dy, std::chrono::steady_clock::time_point now);
// The signed angle in [-pi, pi) a pointer turned around a centre; none within 60 units of it.
std::optional<float> rotation_gesture_angle(float previous_x, float previous_y, float x, float y, float centre_x,
                                            float centre_y);

}  // namespace nuvra::app::render_loop::view
