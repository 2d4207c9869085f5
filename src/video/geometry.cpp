#include "video/geometry.h"

#include <cmath>
#include <limits>

namespace nuvra::video {
namespace {

std::uint32_t scaled_up(std::uint32_t value, std::uint32_t mul, std::uint32_t div) {
    const std::uint64_t scaled = (static_cast<std::uint64_t>(value) * mul + div - 1) / div;
    return scaled > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(scaled);
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) out[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
        }
    }
    return out;
}

std::optional<Matrix3> invert(const Matrix3& m) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    const double inv = 1.0 / det;
    return Matrix3{(m[4] * m[8] - m[5] * m[7]) * inv, (m[2] * m[7] - m[1] * m[8]) * inv, (m[1] * m[5] - m[2] * m[4]) * inv,
                   (m[5] * m[6] - m[3] * m[8]) * inv, (m[0] * m[8] - m[2] * m[6]) * inv, (m[2] * m[3] - m[0] * m[5]) * inv,
                   (m[3] * m[7] - m[4] * m[6]) * inv, (m[1] * m[6] - m[0] * m[7]) * inv, (m[0] * m[4] - m[1] * m[3]) * inv};
}

std::optional<std::array<double, 3>> xy_to_xyz(double x, double y) {
    if (std::abs(y) < 1e-12) return std::nullopt;
    return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y};
}

std::optional<Matrix3> rgb_to_xyz(const Primaries& p) {
    const auto r = xy_to_xyz(p.rx, p.ry), g = xy_to_xyz(p.gx, p.gy), b = xy_to_xyz(p.bx, p.by), w = xy_to_xyz(p.wx, p.wy);
    if (!r || !g || !b || !w) return std::nullopt;
    const Matrix3 columns{(*r)[0], (*g)[0], (*b)[0], (*r)[1], (*g)[1], (*b)[1], (*r)[2], (*g)[2], (*b)[2]};
    const auto inverse = invert(columns);
    if (!inverse) return std::nullopt;
    double s[3];
    for (int i = 0; i < 3; ++i) s[i] = (*inverse)[i * 3] * (*w)[0] + (*inverse)[i * 3 + 1] * (*w)[1] + (*inverse)[i * 3 + 2] * (*w)[2];
    Matrix3 out = columns;
    for (int r_ = 0; r_ < 3; ++r_) {
        for (int c = 0; c < 3; ++c) out[r_ * 3 + c] *= s[c];
    }
    return out;
}

std::optional<Matrix3> bradford(const Primaries& from, const Primaries& to) {
    static constexpr Matrix3 kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    const auto ws = xy_to_xyz(from.wx, from.wy), wd = xy_to_xyz(to.wx, to.wy);
    const auto inverse = invert(kBradford);
    if (!ws || !wd || !inverse) return std::nullopt;
    Matrix3 scale{};
    for (int i = 0; i < 3; ++i) {
        const double src = kBradford[i * 3] * (*ws)[0] + kBradford[i * 3 + 1] * (*ws)[1] + kBradford[i * 3 + 2] * (*ws)[2];
        const double dst = kBradford[i * 3] * (*wd)[0] + kBradford[i * 3 + 1] * (*wd)[1] + kBradford[i * 3 + 2] * (*wd)[2];
        if (std::abs(src) < 1e-12) return std::nullopt;
        scale[i * 4] = dst / src;
    }
    return multiply(*inverse, multiply(scale, kBradford));
}

}  // namespace

DisplaySize display_size_for_aspect(std::uint32_t sar_num, std::uint32_t sar_den, std::uint32_t width,
                                    std::uint32_t height) {
    if (width == 0 || height == 0 || sar_num == sar_den || sar_num == 0 || sar_den == 0) return {width, height};
    if (sar_den >= sar_num) return {width, scaled_up(height, sar_den, sar_num)};
    return {scaled_up(width, sar_num, sar_den), height};
}

std::optional<Matrix3> primaries_conversion_matrix(const Primaries& source, const Primaries& destination) {
    const auto to_xyz = rgb_to_xyz(source);
    const auto dest_to_xyz = rgb_to_xyz(destination);
    if (!to_xyz || !dest_to_xyz) return std::nullopt;
    const auto from_xyz = invert(*dest_to_xyz);
    if (!from_xyz) return std::nullopt;
    Matrix3 chain = *to_xyz;
    if (source.wx != destination.wx || source.wy != destination.wy) {
        const auto adapt = bradford(source, destination);
        if (!adapt) return std::nullopt;
        chain = multiply(*adapt, chain);
    }
    return multiply(*from_xyz, chain);
}

}  // namespace nuvra::video
