// The splat scene's camera as the frame step keeps it: the framed view a scene opens with, the
// candidate views of the opening search, the stereo camera of a frame (the output's eye aspect,
// the file's field of view, the stereo controls), the move closer of the wheel and the eased
// focus of the lens. Pure functions of their inputs; render thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/render_loop/view/scene_camera.h"
#include "settings/output_mode.h"
#include "video/splat/render/opening.h"
#include "video/splat/source/source.h"

namespace nuvra::app::render_loop::splat_scene {

using video::splat::StereoCamera;
using video::splat::render::CandidateView;
using video::splat::source::InstalledSplatScene;

inline constexpr float kDefaultFovY = 0.9f;  // radians

// The eye aspect of an output of width x height: the eye is half the width for full side by
// side (and the shared ring), half the height for full top-bottom, 24/49 of it for frame
// packing; none for a zero size.
std::optional<float> output_eye_aspect(settings::OutputMode mode, std::uint32_t width, std::uint32_t height);
// The eye's size in pixels by the same rules (each side at least 1).
std::array<std::uint32_t, 2> output_eye_size(settings::OutputMode mode, std::uint32_t width, std::uint32_t height);

// The vertical field of view of the scene's capture camera for `aspect` (its narrower
// half-angle), or the default without one.
float scene_fov_y(const InstalledSplatScene& scene, float aspect);

// The view a scene opens with: its robust box seen whole from outside, looking along the scene's
// forward (its +z made level with its up) at the box's centre, orbiting that centre.
view::SceneCamera framed_scene_camera(const InstalledSplatScene& scene, float fov_y, float aspect);

// What the stereo controls make of the scene camera this frame.
struct SceneStereo {
    float depth_strength = 0.01f;  // 0 .. 0.02, the shared control
    float scene_depth_scale = 1;   // 0 .. 4
    std::int32_t eye_shift_px = 0;
};
StereoCamera stereo_camera_of(const view::SceneCamera& camera, const InstalledSplatScene& scene, float fov_y, float aspect,
                              const SceneStereo& stereo, std::uint32_t eye_width);

// The candidate views of the opening search: 128 at 16 points inside the box looking level in 8
// directions, 192 around the centre at six distances on 16 headings and two pitches looking back,
// ordered by the golden-ratio key and the last 112 kept. Each copies `base`'s render values.
std::vector<CandidateView> opening_candidates(const InstalledSplatScene& scene, const StereoCamera& base);
// Sorts indices by frac(index x 0.61803398875), largest first.
void sort_by_golden_key(std::vector<std::uint32_t>& indices);

// The wheel: `notches` towards the orbit centre (negative: away), each a sixth of the way nearer,
// never closer than 1 % of the scene's size; a free-flying camera moves along its look.
void dolly_scene_camera(view::SceneCamera& camera, float notches);

// The camera placed at a view the opening search chose, orbiting the point `distance` ahead.
void place_scene_camera(view::SceneCamera& camera, const StereoCamera& view, float distance);

// The camera placed where a saved view of the file stands, upright against the scene's up,
// orbiting the view's target (or a point the scene's size ahead when the target is not ahead).
void place_at_saved_view(view::SceneCamera& camera, const InstalledSplatScene& scene, const video::splat::SavedView& saved);

// The lens: its focus eased towards a target (manual, a hit of this frame, the held target),
// and the indicator's fade.
struct SceneLens {
    std::optional<float> manual_focus;
    std::optional<float> focus;         // the current focus when valid
    std::optional<float> held_target;
    float default_focus = 1;
    float indicator_countdown = 0, indicator_fade = 0;
    // Outputs the view reads.
    float focus_distance = 1, aperture = 0;
    std::uint32_t lens_character = 255;
};
void update_scene_lens(SceneLens& lens, float aperture, std::optional<float> hit, float dt_s);

}  // namespace nuvra::app::render_loop::splat_scene
