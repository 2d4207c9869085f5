// Small vector, quaternion and matrix helpers of the view maths, in the precision each caller
// states (f32 for cameras and orientations, f64 for the volume framing). Internal to the view
// area and its tests.
#pragma once

#include <array>
#include <cmath>

namespace nuvra::app::render_loop::view::internal {

template <class T>
using V3 = std::array<T, 3>;
using Vec3 = V3<float>;
using Quat = std::array<float, 4>;  // x, y, z, w
template <class T>
using M3 = std::array<std::array<T, 3>, 3>;  // rows

template <class T>
constexpr V3<T> add(const V3<T>& a, const V3<T>& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
template <class T>
constexpr V3<T> sub(const V3<T>& a, const V3<T>& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
template <class T>
constexpr V3<T> scale(const V3<T>& a, T s) { return {a[0] * s, a[1] * s, a[2] * s}; }
template <class T>
constexpr T dot(const V3<T>& a, const V3<T>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
template <class T>
constexpr V3<T> cross(const V3<T>& a, const V3<T>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
template <class T>
T length(const V3<T>& a) { return std::sqrt(dot(a, a)); }
template <class T>
V3<T> normalised(const V3<T>& a) { return scale(a, T(1) / length(a)); }

template <class T>
V3<T> mul(const M3<T>& m, const V3<T>& v) { return {dot(m[0], v), dot(m[1], v), dot(m[2], v)}; }
template <class T>
M3<T> mul(const M3<T>& a, const M3<T>& b) {
    M3<T> out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return out;
}
template <class T>
M3<T> transposed(const M3<T>& m) {
    return {{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
}
template <class T>
T determinant(const M3<T>& m) { return dot(m[0], cross(m[1], m[2])); }
// The inverse by the adjugate; the caller checks the determinant first.
template <class T>
M3<T> inverse(const M3<T>& m) {
    const T det = determinant(m);
    const V3<T> c0 = cross(m[1], m[2]), c1 = cross(m[2], m[0]), c2 = cross(m[0], m[1]);
    return {{{c0[0] / det, c1[0] / det, c2[0] / det}, {c0[1] / det, c1[1] / det, c2[1] / det},
             {c0[2] / det, c1[2] / det, c2[2] / det}}};
}

// Rotation of `v` about the unit axis `axis` by `angle` radians (right-handed).
inline Vec3 rotate_about(const Vec3& v, const Vec3& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return add(add(scale(v, c), scale(cross(axis, v), s)), scale(axis, dot(axis, v) * (1 - c)));
}

// Hamilton product a ⊗ b.
inline Quat quat_mul(const Quat& a, const Quat& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
// The rotation matrix of a unit quaternion (rows).
inline M3<float> quat_matrix(const Quat& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

}  // namespace nuvra::app::render_loop::view::internal
