#include "video/splat/camera/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nuvra::video::splat {
namespace {

float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec3f& v) { return std::sqrt(dot(v, v)); }

using Row = std::array<float, 4>;

Row row_of(const Vec3f& axis, const Vec3f& eye) { return {axis[0], axis[1], axis[2], -dot(axis, eye)}; }
Row add(const Row& a, const Row& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
Row scaled(float s, const Row& a) { return {s * a[0], s * a[1], s * a[2], s * a[3]}; }

Mat4f from_rows(const Row& r0, const Row& r1, const Row& r2, const Row& r3) {
    Mat4f m{};
    const Row* rows[4] = {&r0, &r1, &r2, &r3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[c * 4 + r] = (*rows[r])[c];
    return m;
}
Row row(const Mat4f& m, int r) { return {m[0 * 4 + r], m[1 * 4 + r], m[2 * 4 + r], m[3 * 4 + r]}; }

bool has_convergence(const StereoCamera& camera) { return camera.convergence > 1e-6f; }

// Little-endian writers into the uniform block.
template <class T>
void put(SplatViewUniforms& out, std::size_t offset, T value) {
    std::memcpy(out.data() + offset, &value, sizeof value);
}
void put4(SplatViewUniforms& out, std::size_t offset, float a, float b, float c, float d) {
    put(out, offset, a), put(out, offset + 4, b), put(out, offset + 8, c), put(out, offset + 12, d);
}

bool positive_finite(float v) { return std::isfinite(v) && v > 0; }

}  // namespace

float eye_sign(std::uint8_t eye) { return eye == kLeftEye ? -1.0f : eye == kRightEye ? 1.0f : 0.0f; }

float focal_y(const StereoCamera& camera) { return 1.0f / std::tan(camera.fov_y / 2.0f); }
float focal_x(const StereoCamera& camera) { return focal_y(camera) / camera.aspect; }

float half_eye_separation(const StereoCamera& camera) {
    return (camera.convergence * 0.01f / focal_x(camera)) * camera.depth_strength * 0.5f;
}

Vec3f eye_position(const StereoCamera& camera, std::uint8_t eye) {
    const float o = half_eye_separation(camera) * eye_sign(eye);
    return {camera.position[0] + o * camera.right[0], camera.position[1] + o * camera.right[1],
            camera.position[2] + o * camera.right[2]};
}

Mat4f eye_view_matrix(const StereoCamera& camera, std::uint8_t eye) {
    const Vec3f e = eye_position(camera, eye);
    return from_rows(row_of(camera.right, e), row_of(camera.up, e), row_of(camera.forward, e), {0, 0, 0, 1});
}

Mat4f stereo_eye_projection(const StereoCamera& camera, std::uint8_t eye) {
    const float fy = focal_y(camera), fx = fy / camera.aspect;
    const float a = camera.far / (camera.far - camera.near);
    const float b = -camera.near * camera.far / (camera.far - camera.near);
    const float sign = eye_sign(eye);
    const float o = half_eye_separation(camera) * sign;
    const Vec3f e = eye_position(camera, eye);
    const float p = has_convergence(camera) ? fx * o / camera.convergence : 0.0f;
    const float sx = camera.shift_x + p - camera.eye_shift * sign;
    const float sy = camera.shift_y;
    const Row r = row_of(camera.right, e), u = row_of(camera.up, e), f = row_of(camera.forward, e);
    return from_rows(add(scaled(fx, r), scaled(sx, f)), add(scaled(fy, u), scaled(sy, f)), add(scaled(a, f), {0, 0, 0, b}), f);
}

StereoCamera reorient_camera_up(const StereoCamera& camera, const Vec3f& up) {
    StereoCamera out = camera;
    out.up_reference = up;
    const float forward_length = length(camera.forward);
    const Vec3f f{camera.forward[0] / forward_length, camera.forward[1] / forward_length, camera.forward[2] / forward_length};
    const float along = dot(up, f);
    Vec3f u{up[0] - along * f[0], up[1] - along * f[1], up[2] - along * f[2]};
    const float u_length = length(u);
    if (!std::isfinite(u_length) || u_length <= 1e-6f || !std::isfinite(forward_length)) return out;
    for (float& c : u) c /= u_length;
    out.right = cross(f, u);
    out.up = u;
    out.forward = f;
    return out;
}

std::array<float, 40> splat_cull_planes(const StereoCamera& camera) {
    const Mat4f m = stereo_eye_projection(camera, kCentreEye);
    const Row r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2), r3 = row(m, 3);
    const float fx = focal_x(camera);
    const float h = half_eye_separation(camera);
    float c = 0, p = 0, e = 0;
    if (has_convergence(camera) && h != 0) {
        c = 1.0f / camera.convergence;
        p = camera.pop_out / camera.convergence;
        e = fx * h;
    }
    const float sh = camera.eye_shift;
    const float t1 = std::min(p, -c), t2 = p;
    const float first = std::abs(sh + t1 * e), second = std::abs(sh + t2 * e);
    const float margin = std::isnan(second) ? first : std::max(first, second);
    float kx = margin + 1.2f, ky = 1.2f, ax = 0, ay = 0, kx2 = margin + 1.2f, ky2 = 1.2f;
    if (camera.aperture > 0) {
        const float t = camera.aperture * 5.656854f, aspect = std::max(camera.aspect, 0.001f);
        kx = t / aspect + margin + 1.2f;
        ky = t + 1.2f;
        ax = camera.focus_distance * t / aspect;
        ay = camera.focus_distance * t;
        kx2 = margin + 1.2f + 0.22627416f / aspect;
        ky2 = 1.4262742f;
    }
    const Row planes[10] = {
        r3,
        add(add(r0, scaled(kx, r3)), {0, 0, 0, ax}),
        add(add(scaled(kx, r3), scaled(-1, r0)), {0, 0, 0, ax}),
        add(add(r1, scaled(ky, r3)), {0, 0, 0, ay}),
        add(add(scaled(ky, r3), scaled(-1, r1)), {0, 0, 0, ay}),
        add(r2, scaled(1.2f, r3)),
        add(r0, scaled(kx2, r3)),
        add(scaled(kx2, r3), scaled(-1, r0)),
        add(r1, scaled(ky2, r3)),
        add(scaled(ky2, r3), scaled(-1, r1)),
    };
    std::array<float, 40> out{};
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = planes[i][k];
    return out;
}

SplatView build_splat_view(const StereoCamera& camera, std::uint8_t eye, std::uint32_t width, std::uint32_t height) {
    SplatView view;
    const float fy = focal_y(camera), fx = fy / camera.aspect;
    const float sign = eye_sign(eye);
    const float o = half_eye_separation(camera);
    view.focus_distance = camera.focus_distance;
    view.aperture = camera.aperture;
    view.lens = camera.lens;
    view.view = eye_view_matrix(camera, eye);
    view.view_proj = stereo_eye_projection(camera, eye);
    view.focal = {static_cast<float>(width) * 0.5f * fx, -static_cast<float>(std::max(height, 1u)) * 0.5f * fy};
    view.near = camera.near;
    view.far = camera.far;
    if (has_convergence(camera) && sign * o != 0) {
        view.eye_parallax = sign * o * fx;
        view.inv_convergence = 1.0f / camera.convergence;
        view.near_limit = (camera.pop_out + 1.0f) / camera.convergence;
    }
    view.eye_shift = -sign * camera.eye_shift;
    view.cull_planes = splat_cull_planes(camera);
    view.cue = {camera.cue_a, camera.cue_b};
    view.eye = eye;
    return view;
}

SplatViewUniforms splat_view_uniforms(const SplatView& view, const SplatSceneFacts& scene, std::uint32_t width,
                                      std::uint32_t height, float key_scale, std::uint8_t probe, const SplatRegion& region) {
    SplatViewUniforms out{};
    const float f = region.reduction;
    for (int i = 0; i < 16; ++i) put(out, 4 * i, view.view_proj[i]);
    for (int i = 0; i < 16; ++i) put(out, 64 + 4 * i, view.view[i]);
    put(out, 128, static_cast<float>(width) / f), put(out, 132, static_cast<float>(height) / f);
    put(out, 136, view.focal[0] / f), put(out, 140, view.focal[1] / f);
    put(out, 144, view.near), put(out, 148, view.far);
    put(out, 152, view.eye_parallax), put(out, 156, view.near_limit);
    Vec3f eye{};
    for (int k = 0; k < 3; ++k) {
        const float* column = view.view.data() + 4 * k;  // column k of the matrix: (R_k, U_k, F_k, 0)
        eye[k] = -(column[0] * view.view[12] + column[1] * view.view[13] + column[2] * view.view[14]);
    }
    put4(out, 160, eye[0], eye[1], eye[2], 0);
    const bool has_points = (view.has_reference_points & 0xFF) != 0;
    if (has_points) {
        put4(out, 176, view.reference_a[0], view.reference_a[1], view.reference_a[2], view.reference_a_w);
        put4(out, 192, view.reference_b[0], view.reference_b[1], view.reference_b[2], 0);
    } else {
        put4(out, 176, eye[0], eye[1], eye[2], 0);
        put4(out, 192, eye[0], eye[1], eye[2], 0);
    }
    put(out, 208, scene.drawn_count), put(out, 212, scene.harmonics_degree), put(out, 216, scene.row_width);
    put(out, 220, std::uint32_t{probe}), put(out, 224, std::uint32_t{view.eye == kRightEye});
    if (view.aperture > 0) {
        const float k = std::max(static_cast<float>(height) / f, 1.0f) / std::max(std::abs(view.focal[1] / f), 1e-6f);
        put(out, 240, view.aperture * view.focus_distance * k);
        put(out, 244, 1.0f / view.focus_distance);
        put(out, 248, k * 0.04f);
    }
    put(out, 252, key_scale);
    if (probe == 0 && positive_finite(view.cue[0]) && positive_finite(view.cue[1])) {
        put(out, 256, view.cue[0]), put(out, 260, 0.06f), put(out, 264, std::min(view.cue[1], 1.0f));
    }
    put(out, 272, f), put(out, 276, region.blur_variance);
    const bool has_region = region.active == 1;
    put(out, 288, has_region ? region.slice : 0), put(out, 292, std::uint32_t{has_region});
    if (region.has_sub_rect & 1) put4(out, 304, region.sub_rect[0], region.sub_rect[1], region.sub_rect[2], region.sub_rect[3]);
    else put4(out, 304, 0, 0, static_cast<float>(width) / f, static_cast<float>(height) / f);
    for (int i = 0; i < 40; ++i) put(out, 320 + 4 * i, view.cull_planes[i]);
    put(out, 480, std::uint32_t{scene.filter_mode == 1 || scene.filter_mode == 2});
    put(out, 484, scene.filter_value);
    put(out, 488, scene.filter_mode == 2 ? 0.1f : 0.3f);
    return out;
}

std::uint32_t splat_view_slot(std::uint8_t eye, const SplatRegion& region, std::uint32_t regions_per_slice) {
    if (region.active != 1 || eye == kCentreEye) return eye;
    return (std::uint32_t{eye} * 48 + static_cast<std::uint32_t>(region.slice)) * regions_per_slice + region.region_index + 3;
}

}  // namespace nuvra::video::splat
