#include "color/vision_deficiency/vision_deficiency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/assert.h"

namespace nuvra::color::vision_deficiency {
namespace {

constexpr std::uint32_t kLutSize = 65;
constexpr double kTargetDifference = 0.06;  // in Oklab
constexpr double kStepStart = 0.05;
constexpr int kStepUpdates = 30;
constexpr double kStepMin = 1e-5;
constexpr double kStepMax = 1.0;
constexpr double kDistanceFloor = 1e-9;
constexpr double kStrengthLow = 0.01;
constexpr double kStrengthHigh = 50.0;
constexpr int kBisectionSteps = 60;
constexpr double kShiftWeight = 0.7;

// The tritan half-planes pass through these two stimuli (LMS).
constexpr Vec3 kAnchorA{0.081832119, 0.0880310862, 0.009429312};
constexpr Vec3 kAnchorB{0.0582021668, 0.0027953932, 0.0000001608};

// The 24 patches of the ColorChecker chart, 8-bit sRGB.
constexpr std::array<std::array<int, 3>, 24> kPatches{{
    {115, 82, 68}, {194, 150, 130}, {98, 122, 157}, {87, 108, 67}, {133, 128, 177}, {103, 189, 170},
    {214, 126, 44}, {80, 91, 166}, {193, 90, 99}, {94, 60, 108}, {157, 188, 64}, {224, 163, 46},
    {56, 61, 150}, {70, 148, 73}, {175, 54, 60}, {231, 199, 31}, {187, 86, 149}, {8, 133, 161},
    {243, 243, 243}, {200, 200, 200}, {160, 160, 160}, {122, 122, 122}, {85, 85, 85}, {52, 52, 52},
}};

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 mul(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 normalise(const Vec3& a) {
    const double n = std::sqrt(dot(a, a));
    return n > 0 ? mul(a, 1.0 / n) : a;
}
Mat3 transpose(const Mat3& m) {
    return Mat3{{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
}

double srgb_decode(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

Vec3 oklab(const Vec3& rgb) {
    const double r = std::max(rgb[0], 0.0), g = std::max(rgb[1], 0.0), b = std::max(rgb[2], 0.0);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double delta_e(const Vec3& a, const Vec3& b) {
    const Vec3 d = sub(oklab(a), oklab(b));
    return std::sqrt(dot(d, d));
}

Mat3 cone_inverse() {
    const auto inverse = invert(kConeMatrix);
    NUVRA_ASSERT(inverse.has_value(), "the cone-space matrix is invertible");
    return *inverse;
}

// The correction for one kind: c + s ((c - sim(c)) . e) d, clamped to 0..1.
struct Correction {
    DichromatSimulation sim;
    Vec3 error_axis{};
    Vec3 direction{};
    Vec3 apply(const Vec3& c, double strength) const {
        const double lost = dot(sub(c, sim.apply(c)), error_axis);
        Vec3 out = add(c, mul(direction, strength * lost));
        for (double& v : out) v = std::clamp(v, 0.0, 1.0);
        return out;
    }
};

Correction correction_for(ColorVisionKind kind) {
    const Mat3 inverse = cone_inverse();
    const int k = static_cast<int>(kind);
    Correction c{.sim = dichromat_simulation(kind)};
    Vec3 unit{};
    unit[k] = 1.0;
    c.error_axis = normalise(multiply(inverse, unit));
    const Vec3& e = c.error_axis;
    if (kind == ColorVisionKind::Tritan) {
        auto chroma = [](const Vec3& x) {
            const double y = 0.2126 * x[0] + 0.7152 * x[1] + 0.0722 * x[2];
            return normalise(sub(x, Vec3{y, y, y}));
        };
        c.direction = normalise(sub(chroma(multiply(inverse, kAnchorB)), chroma(multiply(inverse, kAnchorA))));
    } else {
        c.direction = normalise(Vec3{0.0, kShiftWeight * e[0] + e[1], kShiftWeight * e[0] + e[2]});
    }
    return c;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

std::string_view color_vision_kind_name(ColorVisionKind kind) {
    switch (kind) {
        case ColorVisionKind::Protan: return "Protan";
        case ColorVisionKind::Deutan: return "Deutan";
        case ColorVisionKind::Tritan: return "Tritan";
    }
    return "Protan";
}

Mat3 dichromat_projection_matrix(const Mat3& cone, const Mat3& cone_inverse, const Vec3& normal, int k) {
    Mat3 p = identity();
    for (int j = 0; j < 3; ++j) p[k][j] = -normal[j] / normal[k];
    p[k][k] = 0.0;
    return multiply(cone_inverse, multiply(p, cone));
}

Vec3 DichromatSimulation::apply(const Vec3& linear) const {
    if (!is_two_planes || dot(separation, linear) >= 0) return multiply(first, linear);
    return multiply(second, linear);
}

DichromatSimulation dichromat_simulation(ColorVisionKind kind) {
    const Mat3 inverse = cone_inverse();
    DichromatSimulation sim;
    if (kind != ColorVisionKind::Tritan) {
        // The plane through black, white, blue and yellow.
        const Vec3 n = cross(multiply(kConeMatrix, Vec3{1, 1, 0}), multiply(kConeMatrix, Vec3{0, 0, 1}));
        sim.first = dichromat_projection_matrix(kConeMatrix, inverse, n, static_cast<int>(kind));
        return sim;
    }
    const Vec3 white = multiply(kConeMatrix, Vec3{1, 1, 1});
    const Vec3 separating = cross(white, Vec3{0, 0, 1});
    const bool a_first = dot(separating, kAnchorA) >= 0;
    const Vec3& first = a_first ? kAnchorA : kAnchorB;
    const Vec3& second = a_first ? kAnchorB : kAnchorA;
    sim.first = dichromat_projection_matrix(kConeMatrix, inverse, cross(white, first), 2);
    sim.second = dichromat_projection_matrix(kConeMatrix, inverse, cross(white, second), 2);
    sim.separation = multiply(transpose(kConeMatrix), separating);
    sim.is_two_planes = true;
    return sim;
}

ColorVisionLut color_vision_lut(ColorVisionKind kind) {
    const Correction correction = correction_for(kind);
    const Vec3& e = correction.error_axis;

    // Pairs of colours about 0.06 apart in Oklab along the axis the dichromat loses.
    std::vector<std::array<Vec3, 2>> pairs;
    for (const auto& patch : kPatches) {
        const Vec3 c{srgb_decode(patch[0] / 255.0), srgb_decode(patch[1] / 255.0), srgb_decode(patch[2] / 255.0)};
        for (const double sign : {1.0, -1.0}) {
            double t = kStepStart;
            for (int i = 0; i < kStepUpdates; ++i) {
                const double d = delta_e(c, add(c, mul(e, sign * t)));
                t = std::clamp(t * kTargetDifference / std::max(d, kDistanceFloor), kStepMin, kStepMax);
            }
            const Vec3 c2 = add(c, mul(e, sign * t));
            if (std::all_of(c2.begin(), c2.end(), [](double v) { return v >= 0.0 && v <= 1.0; }))
                pairs.push_back({c, c2});
        }
    }
    NUVRA_ASSERT(!pairs.empty(), "the test patches give colour pairs");

    // The smallest tried strength at which at least half of the pairs stay distinguishable.
    double lo = kStrengthLow, hi = kStrengthHigh;
    std::vector<double> ratios(pairs.size());
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double m = std::sqrt(lo * hi);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            auto seen = [&](const Vec3& c) {
                Vec3 v = correction.sim.apply(correction.apply(c, m));
                for (double& x : v) x = std::max(0.0, x);
                return v;
            };
            ratios[i] = delta_e(seen(pairs[i][0]), seen(pairs[i][1])) / kTargetDifference;
        }
        if (median(ratios) < 1.0) lo = m;
        else hi = m;
    }
    const double strength = hi;

    ColorVisionLut lut{.size = kLutSize};
    lut.texels.reserve(std::size_t{kLutSize} * kLutSize * kLutSize * 4);
    const double last = kLutSize - 1;
    for (std::uint32_t b = 0; b < kLutSize; ++b)
        for (std::uint32_t g = 0; g < kLutSize; ++g)
            for (std::uint32_t r = 0; r < kLutSize; ++r) {
                const Vec3 c{srgb_decode(r / last), srgb_decode(g / last), srgb_decode(b / last)};
                const Vec3 out = correction.apply(c, strength);
                for (const double v : out) lut.texels.push_back(static_cast<float>(srgb_encode(v)));
                lut.texels.push_back(1.0f);
            }
    return lut;
}

}  // namespace nuvra::color::vision_deficiency
