#include "editor/curve/curve.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nuvra::editor::curve {
namespace {

constexpr std::array<float, 6> kKnotX = {0.0f, 0.125f, 0.375f, 0.625f, 0.875f, 1.0f};

// The four inner outputs made non-decreasing by pooling adjacent violators.
std::array<float, 4> pooled(const std::array<float, 4>& y) {
    std::array<float, 4> mean{};
    std::array<int, 4> count{};
    int blocks = 0;
    for (float v : y) {
        mean[blocks] = v;
        count[blocks] = 1;
        ++blocks;
        while (blocks > 1 && mean[blocks - 1] < mean[blocks - 2]) {
            const int n = count[blocks - 2] + count[blocks - 1];
            mean[blocks - 2] = (mean[blocks - 2] * count[blocks - 2] + mean[blocks - 1] * count[blocks - 1]) / n;
            count[blocks - 2] = n;
            --blocks;
        }
    }
    std::array<float, 4> out{};
    for (int b = 0, i = 0; b < blocks; ++b)
        for (int k = 0; k < count[b]; ++k) out[i++] = mean[b];
    return out;
}

// The slope at an end knot from its secant d and the next one e (three-point formula, kept
// monotone).
float end_slope(float d, float e) {
    if (d == 0 || std::isnan(d)) return 0;
    const float m = (0.5f * d - 0.125f * e) / 0.375f;
    if (std::signbit(m) != std::signbit(d)) return 0;
    if (std::signbit(e) != std::signbit(d) && std::fabs(m) > 3 * std::fabs(d)) return 3 * d;
    return m;
}

float harmonic(float wa, float a, float wb, float b, float total) {
    if (!(a > 0) || !(b > 0)) return 0;
    return total / (wa / a + wb / b);
}

}  // namespace

float build_tone_curve(const stack::CurveParams& params, float x) {
    const std::array<float, 4> sliders = {params.shadows, params.darks, params.lights, params.highlights};
    std::array<float, 4> inner{};
    for (std::size_t i = 0; i < 4; ++i) inner[i] = std::clamp(kKnotX[i + 1] + 0.2f * std::clamp(sliders[i], -1.0f, 1.0f), 0.0f, 1.0f);
    inner = pooled(inner);
    const std::array<float, 6> y = {0, inner[0], inner[1], inner[2], inner[3], 1};
    const std::array<float, 5> d = {8 * (y[1] - y[0]), 4 * (y[2] - y[1]), 4 * (y[3] - y[2]), 4 * (y[4] - y[3]),
                                    8 * (y[5] - y[4])};
    const std::array<float, 6> m = {end_slope(d[0], d[1]),
                                    harmonic(0.625f, d[0], 0.5f, d[1], 1.125f),
                                    harmonic(0.75f, d[1], 0.75f, d[2], 1.5f),
                                    harmonic(0.75f, d[2], 0.75f, d[3], 1.5f),
                                    harmonic(0.5f, d[3], 0.625f, d[4], 1.125f),
                                    end_slope(d[4], d[3])};
    const float at = std::clamp(x, 0.0f, 1.0f);
    std::size_t k = 4;
    for (std::size_t i = 0; i < 4; ++i) {
        if (at <= kKnotX[i + 1]) {
            k = i;
            break;
        }
    }
    const float h = kKnotX[k + 1] - kKnotX[k];
    const float t = (at - kKnotX[k]) / h, t2 = t * t, t3 = t2 * t;
    const float value = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * y[k + 1] +
                        (t3 - t2) * h * m[k + 1];
    return std::clamp(value, 0.0f, 1.0f);
}

}  // namespace nuvra::editor::curve
