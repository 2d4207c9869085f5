#include "color/matrices.h"

#include <cmath>

namespace nuvra::color {
namespace {

// Cone responses of the Bradford chromatic adaptation.
constexpr Mat3 kBradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
// XYZ to the Hunt-Pointer-Estevez cone responses, as Dolby Vision's LMS space defines them.
constexpr Mat3 kHuntPointerEstevez{{{0.4002, 0.7076, -0.0808}, {-0.2263, 1.1653, 0.0457}, {0.0, 0.0, 0.9182}}};

std::optional<Vec3> xyz_of(Chromaticity c) {
    if (c.y == 0) return std::nullopt;
    return Vec3{c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y};
}

}  // namespace

Mat3 identity() { return Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

Vec3 multiply(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 scaled(const Mat3& m, double factor) {
    Mat3 r = m;
    for (auto& row : r)
        for (double& v : row) v *= factor;
    return r;
}

std::optional<Mat3> invert(const Mat3& m) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const double inv = 1.0 / det;
    return Mat3{{{c00 * inv, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv},
                 {c01 * inv, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv},
                 {c02 * inv, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv}}};
}

std::optional<Mat3> rgb_to_xyz(const Primaries& space) {
    const auto r = xyz_of(space.red), g = xyz_of(space.green), b = xyz_of(space.blue), w = xyz_of(space.white);
    if (!r || !g || !b || !w) return std::nullopt;
    const Mat3 columns{{{(*r)[0], (*g)[0], (*b)[0]}, {(*r)[1], (*g)[1], (*b)[1]}, {(*r)[2], (*g)[2], (*b)[2]}}};
    const auto inverse = invert(columns);
    if (!inverse) return std::nullopt;
    const Vec3 s = multiply(*inverse, *w);  // how much of each primary makes the white
    Mat3 m = columns;
    for (auto& row : m)
        for (int j = 0; j < 3; ++j) row[j] *= s[j];
    return m;
}

std::optional<Mat3> bradford_adaptation(Chromaticity from_white, Chromaticity to_white) {
    const auto source = xyz_of(from_white);
    const auto target = xyz_of(to_white);
    const auto bradford_inverse = invert(kBradford);
    if (!source || !target || !bradford_inverse) return std::nullopt;
    const Vec3 src = multiply(kBradford, *source);
    const Vec3 dst = multiply(kBradford, *target);
    if (src[0] == 0 || src[1] == 0 || src[2] == 0) return std::nullopt;
    const Mat3 gain{{{dst[0] / src[0], 0, 0}, {0, dst[1] / src[1], 0}, {0, 0, dst[2] / src[2]}}};
    return multiply(*bradford_inverse, multiply(gain, kBradford));
}

std::optional<Mat3> primaries_conversion_matrix(const Primaries& from, const Primaries& to) {
    const auto from_xyz = rgb_to_xyz(from);
    const auto to_xyz = rgb_to_xyz(to);
    if (!from_xyz || !to_xyz) return std::nullopt;
    const auto xyz_to_rgb = invert(*to_xyz);
    if (!xyz_to_rgb) return std::nullopt;
    Mat3 adaptation = identity();
    if (from.white.x != to.white.x || from.white.y != to.white.y) {
        const auto bradford = bradford_adaptation(from.white, to.white);
        if (!bradford) return std::nullopt;
        adaptation = *bradford;
    }
    return multiply(*xyz_to_rgb, multiply(adaptation, *from_xyz));
}

Mat3 cone_to_bt709_matrix(const Mat3& cross_talk) {
    const Mat3 lms_from_bt2020 = multiply(kHuntPointerEstevez, *rgb_to_xyz(kBt2020));
    const Mat3 bt2020_from_lms = *invert(lms_from_bt2020);
    return multiply(*primaries_conversion_matrix(kBt2020, kBt709), multiply(bt2020_from_lms, cross_talk));
}

}  // namespace nuvra::color
