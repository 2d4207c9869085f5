#include "color/white_balance.h"

#include <algorithm>
#include <cmath>

namespace nuvra::color {
namespace {

constexpr double kReferenceMired = 153.75154;

// CIE 1931 xy of a black body (Kang et al.'s cubic fit, 1,667 K to 25,000 K).
Chromaticity planckian(double kelvin) {
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double k1 = 1e3 / t, k2 = k1 * k1, k3 = k2 * k1;
    const double x = t <= 4000 ? -0.2661239 * k3 - 0.2343589 * k2 + 0.8776956 * k1 + 0.179910
                               : -3.0258469 * k3 + 2.1070379 * k2 + 0.2226347 * k1 + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    double y;
    if (t <= 2222) y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000) y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

// The light of `mired` moved by `duv` across the locus, as XYZ with Y = 1.
Vec3 illuminant(double mired, double duv) {
    const double kelvin = 1e6 / mired;
    const Chromaticity c = planckian(kelvin);
    const Chromaticity ahead = planckian(kelvin + 1.0);
    auto to_uv = [](Chromaticity p) {
        const double d = -2 * p.x + 12 * p.y + 3;
        return std::array<double, 2>{4 * p.x / d, 6 * p.y / d};
    };
    auto uv = to_uv(c);
    const auto uv_ahead = to_uv(ahead);
    double du = uv_ahead[0] - uv[0], dv = uv_ahead[1] - uv[1];
    const double length = std::hypot(du, dv);
    if (length > 0) {
        // The normal of the locus, pointing towards magenta for a positive offset.
        uv[0] += duv * -dv / length;
        uv[1] += duv * du / length;
    }
    const double d = 2 * uv[0] - 8 * uv[1] + 4;
    const double x = 3 * uv[0] / d, y = 2 * uv[1] / d;
    return {x / y, 1.0, (1 - x - y) / y};
}

constexpr Mat3 kCat16{{{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};

}  // namespace

Mat3 white_balance_matrix(double temperature, double tint) {
    const double t = std::clamp(temperature, -1.0, 1.0);
    const double u = std::clamp(tint, -1.0, 1.0);
    if (t == 0 && u == 0) return identity();
    const Vec3 source = multiply(kCat16, illuminant(kReferenceMired - 110.0 * t, 0.025 * u));
    const Vec3 target = multiply(kCat16, illuminant(kReferenceMired, 0.0));
    const Mat3 gain{{{target[0] / source[0], 0, 0}, {0, target[1] / source[1], 0}, {0, 0, target[2] / source[2]}}};
    const Mat3 adapt = multiply(*invert(kCat16), multiply(gain, kCat16));
    const Mat3 to_xyz = *rgb_to_xyz(kBt709);
    const Mat3 m = multiply(*invert(to_xyz), multiply(adapt, to_xyz));
    const Vec3 white = multiply(m, Vec3{1, 1, 1});
    const double luminance = 0.2126 * white[0] + 0.7152 * white[1] + 0.0722 * white[2];
    return scaled(m, 1.0 / luminance);
}

}  // namespace nuvra::color
