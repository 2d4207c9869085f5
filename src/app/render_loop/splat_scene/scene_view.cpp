#include "app/render_loop/splat_scene/scene_view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace nuvra::app::render_loop::splat_scene {
namespace {

using Vec3 = std::array<float, 3>;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 normalised(const Vec3& a) { return scale(a, 1.0f / length(a)); }
bool usable(float l) { return std::isfinite(l) && l > 1e-6f; }

Vec3 scene_up(const InstalledSplatScene& scene) {
    return usable(length(scene.up)) ? normalised(scene.up) : Vec3{0, -1, 0};
}

// `v` made perpendicular to the unit `up` and normalised, else the same of `fallback`.
Vec3 level(const Vec3& v, const Vec3& up, const Vec3& fallback) {
    Vec3 l = sub(v, scale(up, dot(v, up)));
    if (!usable(length(l))) l = sub(fallback, scale(up, dot(fallback, up)));
    return normalised(l);
}

// A camera at `position` looking along `forward`, upright against `up`.
StereoCamera looking(StereoCamera camera, const Vec3& position, const Vec3& forward, const Vec3& up) {
    camera.position = position;
    camera.forward = normalised(forward);
    camera.up_reference = up;
    camera.right = normalised(cross(camera.forward, up));
    camera.up = cross(camera.right, camera.forward);
    return camera;
}

class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    float next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state_ >> 40) * (1.0f / 16777216.0f);
    }

private:
    std::uint64_t state_;
};

float smooth(float goal, float value, float tau, float dt) {
    const float g = std::exp(-dt / tau);
    const float next = (goal - value) * (1 - g) + value;
    return std::abs(next - goal) <= 1.0f / 256 ? goal : next;
}

}  // namespace

std::optional<float> output_eye_aspect(settings::OutputMode mode, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    const auto eye = output_eye_size(mode, width, height);
    return static_cast<float>(eye[0]) / static_cast<float>(std::max(eye[1], 1u));
}

std::array<std::uint32_t, 2> output_eye_size(settings::OutputMode mode, std::uint32_t width, std::uint32_t height) {
    using M = settings::OutputMode;
    std::uint32_t w = width, h = height;
    if (mode == M::SbsFull || mode == M::Katanga) w = std::max(w / 2, 1u);
    if (mode == M::TbFull) h /= 2;
    if (mode == M::FramePacked) h = static_cast<std::uint32_t>(std::lround(h * 0.4897959232330322));
    return {std::max(w, 1u), std::max(h, 1u)};
}

float scene_fov_y(const InstalledSplatScene& scene, float aspect) {
    if (!scene.cloud || !scene.cloud->intrinsics) return kDefaultFovY;
    const auto& c = *scene.cloud->intrinsics;
    float tx = static_cast<float>(c.width) * 0.5f / c.fx;
    float ty = static_cast<float>(c.height) * 0.5f / c.fy;
    if (std::isfinite(tx)) {
        tx /= aspect;
        ty = std::min(ty, tx);
    }
    const float fov = 2 * std::atan(ty);
    return std::isfinite(fov) && fov > 0.01f ? fov : kDefaultFovY;
}

view::SceneCamera framed_scene_camera(const InstalledSplatScene& scene, float fov_y, float aspect) {
    const Vec3 up = scene_up(scene);
    const Vec3 forward = level({0, 0, 1}, up, {1, 0, 0});
    const Vec3 right = cross(forward, up);
    const Vec3 centre = scale(add(scene.box_min, scene.box_max), 0.5f);
    float er = 0, eu = 0, ef = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? scene.box_max[0] : scene.box_min[0], corner & 2 ? scene.box_max[1] : scene.box_min[1],
                     corner & 4 ? scene.box_max[2] : scene.box_min[2]};
        const Vec3 d = sub(p, centre);
        er = std::max(er, std::abs(dot(d, right)));
        eu = std::max(eu, std::abs(dot(d, up)));
        ef = std::max(ef, std::abs(dot(d, forward)));
    }
    const float tan_v = std::tan(fov_y / 2), tan_h = tan_v * aspect;
    float distance = std::max(er / tan_h, eu / tan_v) + ef;
    distance = std::max({distance, 2.0f * scene.median_radius, 1e-3f});
    if (!std::isfinite(distance)) distance = std::max(2.0f * scene.median_radius, 1.0f);

    view::SceneCamera camera;
    camera.scene_radius = std::max(scene.outer_radius, scene.median_radius);
    camera.home_centre = centre;
    camera.pose.position = sub(centre, scale(forward, distance));
    camera.pose.look = forward;
    camera.pose.up_reference = up;
    camera.pose.side = right;
    view::orient_scene_camera(camera.pose, false);
    camera.home_pose = {camera.pose.position, camera.pose.side, camera.pose.up, camera.pose.look};
    camera.mode = 0;
    view::advance_scene_steering(camera, distance);
    return camera;
}

StereoCamera stereo_camera_of(const view::SceneCamera& camera, const InstalledSplatScene& scene, float fov_y, float aspect,
                              const SceneStereo& stereo, std::uint32_t eye_width) {
    StereoCamera s;
    s.position = camera.pose.position;
    s.forward = camera.pose.look;
    s.up = camera.pose.up;
    s.right = camera.pose.side;
    s.up_reference = camera.pose.up_reference;
    s.fov_y = fov_y;
    s.aspect = aspect;
    // The orbit centre stands at screen depth; nearer content comes out of the screen up to half
    // that distance.
    s.convergence = camera.distance;
    s.pop_out = 1;
    s.depth_strength = std::clamp(stereo.depth_strength, 0.0f, 0.02f) * 300.0f * std::clamp(stereo.scene_depth_scale, 0.0f, 4.0f);
    s.eye_shift = 2.0f * static_cast<float>(stereo.eye_shift_px) / static_cast<float>(std::max(eye_width, 1u));
    const float size = std::max({scene.outer_radius, scene.median_radius, 1e-3f});
    s.near = std::max(size * 1e-4f, 1e-5f);
    s.far = size * 1000.0f;
    return s;
}

void sort_by_golden_key(std::vector<std::uint32_t>& indices) {
    auto key = [](std::uint32_t index) {
        const double v = static_cast<double>(index) * 0.61803398875;
        return std::bit_cast<std::int64_t>(v - std::floor(v));  // positive doubles order as their bits
    };
    std::stable_sort(indices.begin(), indices.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) > key(b); });
}

std::vector<CandidateView> opening_candidates(const InstalledSplatScene& scene, const StereoCamera& base) {
    const Vec3 up = scene_up(scene);
    const Vec3 a = level(std::abs(up[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1}, up, {0, 1, 0});
    const Vec3 b = cross(up, a);
    std::vector<CandidateView> all;
    Lcg random(24301);
    const Vec3 extent = sub(scene.box_max, scene.box_min);
    for (int point = 0; point < 16; ++point) {
        const float fx = random.next(), fy = random.next(), fz = random.next();
        const Vec3 p{scene.box_min[0] + fx * extent[0], scene.box_min[1] + fy * extent[1], scene.box_min[2] + fz * extent[2]};
        for (int k = 0; k < 8; ++k) {
            const float theta = static_cast<float>(k) * 0.78539816f;
            all.push_back({.camera = looking(base, p, add(scale(a, std::cos(theta)), scale(b, std::sin(theta))), up)});
        }
    }
    const float radius = std::max(scene.outer_radius, scene.median_radius);
    constexpr float kSteps[6] = {0.1f, 0.2f, 0.35f, 0.5f, 1.0f, 2.0f};
    for (int j = 0; j < 16; ++j) {
        const float phi = static_cast<float>(j) * 0.39269908f;
        const Vec3 heading = add(scale(a, std::cos(phi)), scale(b, std::sin(phi)));
        for (const float pitch : {0.0f, 0.26179939f}) {
            const Vec3 d = add(scale(heading, std::cos(pitch)), scale(up, std::sin(pitch)));
            for (const float s : kSteps)
                all.push_back({.camera = looking(base, add(scene.centre, scale(d, s * radius)), scale(d, -1), up)});
        }
    }
    std::vector<std::uint32_t> order(all.size());
    std::iota(order.begin(), order.end(), 0u);
    sort_by_golden_key(order);
    std::vector<CandidateView> kept;
    for (std::size_t i = order.size() - std::min<std::size_t>(112, order.size()); i < order.size(); ++i) {
        kept.push_back(all[order[i]]);
        kept.back().identifier = order[i];
    }
    return kept;
}

void dolly_scene_camera(view::SceneCamera& camera, float notches) {
    if (notches == 0 || !std::isfinite(notches)) return;
    if (camera.mode != 0) {
        camera.pose.position = add(camera.pose.position, scale(camera.pose.look, notches * 0.1f * camera.scene_radius));
        return;
    }
    const float nearest = std::max(0.01f * camera.scene_radius, 1e-4f);
    camera.distance = std::max(camera.distance * std::pow(5.0f / 6.0f, notches), nearest);
    view::steering_orientation(camera);
}

void place_scene_camera(view::SceneCamera& camera, const StereoCamera& view, float distance) {
    camera.pose.position = view.position;
    camera.pose.look = view.forward;
    camera.pose.side = view.right;
    camera.pose.up_reference = view.up_reference;
    view::orient_scene_camera(camera.pose, false);
    camera.motion = {};
    view::advance_scene_steering(camera, distance);
}

void place_at_saved_view(view::SceneCamera& camera, const InstalledSplatScene& scene, const video::splat::SavedView& saved) {
    if (!usable(length(saved.forward))) return;
    StereoCamera view;
    view.position = saved.eye;
    view.forward = normalised(saved.forward);
    view.up_reference = scene_up(scene);
    view.right = usable(length(saved.right)) ? normalised(saved.right) : normalised(cross(view.forward, view.up_reference));
    const float ahead = dot(sub(saved.target, saved.eye), view.forward);
    const float distance = std::isfinite(ahead) && ahead > 1e-4f ? ahead : std::max(camera.scene_radius, 1e-3f);
    place_scene_camera(camera, view, distance);
}

void update_scene_lens(SceneLens& lens, float aperture, std::optional<float> hit, float dt_s) {
    const bool has_manual = lens.manual_focus.has_value();
    const std::optional<float> given = has_manual ? lens.manual_focus : hit;
    float target = lens.default_focus;
    if (given && std::isfinite(*given) && *given > 0) {
        lens.held_target = *given;
        target = *given;
    } else if (lens.held_target) {
        target = *lens.held_target;
    } else if (lens.focus) {
        target = *lens.focus;
    }
    if (aperture <= 0 || !lens.focus) {
        lens.focus = target;
    } else {
        const float r = std::exp(-dt_s / 0.35f);
        const float d = (1 / target - 1 / *lens.focus) * (1 - r) + 1 / *lens.focus;
        const float e = 1 / std::max(d, 1e-6f);
        lens.focus = std::abs(e - target) <= 0.001f * std::abs(target) ? target : e;
    }
    const float focus = *lens.focus;
    if (std::isfinite(aperture) && aperture > 0 && std::isfinite(focus) && focus > 0) {
        lens.focus_distance = focus;
        lens.aperture = std::min(aperture, 0.015f);
    } else {
        lens.focus_distance = 1;
        lens.aperture = 0;
        lens.lens_character = 255;
    }
    lens.indicator_countdown = std::max(lens.indicator_countdown - std::max(dt_s, 0.0f), 0.0f);
    const float goal = lens.indicator_countdown > 0 ? 1.0f : 0.0f;
    lens.indicator_fade = smooth(goal, lens.indicator_fade, goal > lens.indicator_fade ? 0.08f : 0.22f, dt_s);
}

}  // namespace nuvra::app::render_loop::splat_scene
