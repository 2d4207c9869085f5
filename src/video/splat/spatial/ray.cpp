// The ray query of an installed scene: along a plain ray, or through one pixel of an eye's
// picture weighting every splat by its projected footprint there.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "video/splat/spatial/spatial.h"

namespace nuvra::video::splat {
namespace {

using Vec3 = std::array<float, 3>;

constexpr float kAlphaFloor = 0.003921569f;  // 1 / 255

bool finite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

struct Candidate {
    float depth;
    float alpha;
    std::uint32_t index;
};

bool box_missed(const SplatBlockBox& box, const Vec3& origin, const Vec3& d, float near_t) {
    float t_near = near_t, t_far = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 3; ++k) {
        if (std::abs(d[k]) < 1e-12f) {
            if (origin[k] < box.min[k] || origin[k] > box.max[k]) return true;
            continue;
        }
        const float t1 = (box.min[k] - origin[k]) / d[k], t2 = (box.max[k] - origin[k]) / d[k];
        t_near = std::max(t_near, std::min(t1, t2));
        t_far = std::min(t_far, std::max(t1, t2));
        if (t_near > t_far) return true;
    }
    return false;
}

// The opacity a splat lends the ray at squared distance `h` from its centre; none past its cut.
std::optional<float> ray_alpha(float a, float e, float h) {
    if (a <= 1.0f) {
        if (h > (3.0f * e) * (3.0f * e)) return std::nullopt;
        return std::clamp(a, 0.0f, 1.0f) * std::exp(-h / (2.0f * e * e));
    }
    const float v = 1.4142135f * opacity_boost(a);
    if (h > ((v + 3.0f) * e) * ((v + 3.0f) * e)) return std::nullopt;
    if (v > 0.0f) {
        const float r = std::max(std::sqrt(h) / e - v, 0.0f);
        return std::exp(-0.5f * r * r);
    }
    return std::exp(-h / (2.0f * e * e));
}

std::vector<Candidate> gather(const SplatSpatialIndex& index, std::span<const Splat> splats, const Vec3& origin, const Vec3& d,
                              float near_t, float far_t) {
    std::vector<Candidate> candidates;
    const std::size_t n = index.order.size();
    const std::size_t blocks = std::min(index.block_boxes.size(), (n + kSplatBlockSize - 1) / kSplatBlockSize);
    for (std::size_t b = 0; b < blocks; ++b) {
        if (box_missed(index.block_boxes[b], origin, d, near_t)) continue;
        const std::size_t end = std::min(n, (b + 1) * kSplatBlockSize);
        for (std::size_t slot = b * kSplatBlockSize; slot < end; ++slot) {
            const std::uint32_t i = index.order[slot];
            const Splat& s = splats[i];
            if (!finite(s.position)) continue;
            const Vec3 o{s.position[0] - origin[0], s.position[1] - origin[1], s.position[2] - origin[2]};
            const float m = d[0] * o[0] + d[1] * o[1] + d[2] * o[2];
            if (!(near_t < m && m <= far_t)) continue;
            const float e = largest_scale(s);
            if (!(e > 0.0f)) continue;
            const float h = std::max(o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - m * m, 0.0f);
            const auto alpha = ray_alpha(s.opacity, e, h);
            if (alpha && std::isfinite(*alpha) && *alpha >= kAlphaFloor) candidates.push_back({m, *alpha, i});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) { return x.depth < y.depth; });
    return candidates;
}

std::array<float, 4> transform(const Mat4f& m, const Vec3& p) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r) out[r] = m[0 * 4 + r] * p[0] + m[1 * 4 + r] * p[1] + m[2 * 4 + r] * p[2] + m[3 * 4 + r];
    return out;
}

// Rows of the rotation of a unit quaternion (w, x, y, z).
std::array<float, 9> rotation_matrix(const std::array<float, 4>& q) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

// The opacity a splat lends `pixel` of the view's picture; none when it does not reach it.
std::optional<float> footprint_alpha(const Splat& s, const ProbeView& view, std::array<float, 2> pixel) {
    const float a = s.opacity;
    if (a < kAlphaFloor) return std::nullopt;
    const auto clip = transform(view.view_proj, s.position);
    const float cx = clip[0], cy = clip[1], cz = clip[2], w = clip[3];
    if (!(w > 0) || !(cz >= -1.2f * w)) return std::nullopt;
    const auto eye = transform(view.view, s.position);
    const float xe = eye[0], ye = eye[1], ze = eye[2];
    const float cxp = cx + std::max(1.0f - view.near_limit * ze, 0.0f) * view.eye_parallax;
    if (!(std::abs(cxp) <= 1.2f * w) || !(std::abs(cy) <= 1.2f * w)) return std::nullopt;

    const auto r = rotation_matrix(s.rotation);
    float m[3][3];  // (rotation part of view) · R · diag(scale)
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0;
            for (int k = 0; k < 3; ++k) sum += view.view[k * 4 + i] * r[k * 3 + j];
            m[i][j] = sum * s.scale[j];
        }
    const float fx = view.focal[0], fy = view.focal[1];
    const float j0[3] = {fx / ze, 0, -fx * xe / (ze * ze)};
    const float j1[3] = {0, fy / ze, -fy * ye / (ze * ze)};
    float t0[3], t1[3];
    for (int c = 0; c < 3; ++c) {
        t0[c] = j0[0] * m[0][c] + j0[1] * m[1][c] + j0[2] * m[2][c];
        t1[c] = j1[0] * m[0][c] + j1[1] * m[1][c] + j1[2] * m[2][c];
    }
    const float sa = t0[0] * t0[0] + t0[1] * t0[1] + t0[2] * t0[2] + 0.3f;
    const float sc = t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2] + 0.3f;
    const float sb = t0[0] * t1[0] + t0[1] * t1[1] + t0[2] * t1[2];
    const float mid = (sa + sc) / 2, disc = std::sqrt(((sa - sc) / 2) * ((sa - sc) / 2) + sb * sb);
    const float l1 = mid + disc, l2 = mid - disc;
    if (l2 < 0) return std::nullopt;
    std::array<float, 2> e1{sb, l1 - sa};
    const float e1_length = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1]);
    if (e1_length > 1e-6f * std::max(mid, 1e-20f)) e1 = {e1[0] / e1_length, e1[1] / e1_length};
    else e1 = {1, 0};
    const std::array<float, 2> e2{e1[1], -e1[0]};
    const float px = (cxp / w * 0.5f + 0.5f) * view.viewport[0];
    const float py = (0.5f - cy / w * 0.5f) * view.viewport[1];
    const float dx = pixel[0] - px, dy = pixel[1] - py;
    const float s1 = std::min(std::sqrt(2 * l1), 512.0f), s2 = std::min(std::sqrt(2 * l2), 512.0f);
    const float u1 = (e1[0] * dx + e1[1] * dy) / s1, u2 = (e2[0] * dx + e2[1] * dy) / s2;
    const float r2 = u1 * u1 + u2 * u2;
    const float a0 = std::clamp(cz / w + 1.0f, 0.0f, 1.0f) * a;
    const float k = a0 > 1.0f ? opacity_boost(a0) : 0.0f;
    const float cut = std::min(1.01f * std::sqrt(std::max(std::log(255.0f * a), 0.0f)), 2.0f);
    if (r2 > (cut + k) * (cut + k)) return std::nullopt;
    if (k <= 0) return a0 * std::exp(-r2);
    const float rp = std::max(std::sqrt(r2) - k, 0.0f);
    if (rp > 2) return std::nullopt;
    return std::exp(-rp * rp);
}

}  // namespace

ProbeView probe_view_of(const SplatView& view, std::uint32_t width, std::uint32_t height) {
    return {.view = view.view,
            .view_proj = view.view_proj,
            .eye_parallax = view.eye_parallax,
            .inv_convergence = view.inv_convergence,
            .near_limit = view.near_limit,
            .eye_shift = view.eye_shift,
            .focal = view.focal,
            .viewport = {static_cast<float>(width), static_cast<float>(height)}};
}

RayHit spatial_ray_query(const SplatSpatialIndex& index, std::span<const Splat> splats, const Vec3& origin, const Vec3& direction,
                         float near, float far, float& transmittance, const ProbeView* view, std::array<float, 2> pixel) {
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (!std::isfinite(length) || length < 1e-6f || !finite(origin)) return {};
    const Vec3 d{direction[0] / length, direction[1] / length, direction[2] / length};
    const std::vector<Candidate> candidates = gather(index, splats, origin, d, std::max(near, 0.0f) * length, far * length);
    if (candidates.empty()) return {};
    float t = transmittance;
    for (const Candidate& c : candidates) {
        float alpha = c.alpha;
        if (view) {
            const auto weighted = footprint_alpha(splats[c.index], *view, pixel);
            if (!weighted || !(*weighted >= kAlphaFloor)) continue;
            alpha = *weighted;
        }
        t = (1.0f - alpha) * t;
        transmittance = t;
        if (t <= 0.5f) return {true, c.depth / length};
    }
    transmittance = t;
    return {};
}

RayHit probe_rays_hit(std::array<float, 2> q, std::uint8_t eye, const StereoCamera& camera, std::uint32_t width,
                      std::uint32_t height, std::span<const Splat> splats, const SplatSpatialIndex& index,
                      const ProbeView& view) {
    const float t = std::tan(camera.fov_y / 2), fy = 1 / t, fx = fy / camera.aspect;
    const float s = (camera.convergence * 0.01f / fx) * camera.depth_strength * 0.5f;
    const float sign = eye_sign(eye);
    const float g = sign * s;
    float ic = 0, nl = 0;
    bool is_bent = false;
    if (camera.convergence > 1e-6f && g != 0) {
        ic = 1 / camera.convergence;
        nl = (camera.pop_out + 1) * ic;
        is_bent = g * fx != 0;
    }
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float sx = (q[0] - (w / 2) * (1 + camera.shift_x - sign * camera.eye_shift)) / (fx * w / 2);
    const float sy = (q[1] - (h / 2) * (1 - camera.shift_y)) / (-fy * std::max(h, 1.0f) / 2);
    const Vec3& f = camera.forward;
    const Vec3& r = camera.right;
    const Vec3& u = camera.up;
    auto along = [&](float right_slope) {
        return Vec3{f[0] + sy * u[0] + right_slope * r[0], f[1] + sy * u[1] + right_slope * r[1], f[2] + sy * u[2] + right_slope * r[2]};
    };
    Vec3 near_origin = camera.position, far_origin = camera.position;
    Vec3 near_direction = along(sx), far_direction = along(sx);
    float split = std::max(0.0f, camera.near);
    if (is_bent) {
        near_direction = along(sx + g * (nl - ic));
        far_origin = {camera.position[0] + g * r[0], camera.position[1] + g * r[1], camera.position[2] + g * r[2]};
        far_direction = along(sx - g * ic);
        split = std::max(1 / nl, camera.near);
    }
    float transmittance = 1.0f;
    if (camera.near < split) {
        const RayHit hit = spatial_ray_query(index, splats, near_origin, near_direction, camera.near, split, transmittance, &view, q);
        if (hit.is_hit) return hit;
    }
    return spatial_ray_query(index, splats, far_origin, far_direction, split, std::numeric_limits<float>::infinity(),
                             transmittance, &view, q);
}

}  // namespace nuvra::video::splat
