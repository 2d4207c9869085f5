// Pictures in memory for the CPU references of the refinement stages: four float channels a
// texel, stored as the GPU stores them (half floats, 8-bit or 32-bit floats), and the small
// helpers every stage shader shares, written the same way on the CPU.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/float16.h"

namespace nuvra::video::pipeline::refine::test {

using V4 = std::array<float, 4>;

enum class Store : std::uint8_t { Half, Byte, Float };

// Whether the device rounds floats it stores as halves toward zero (Vulkan leaves it to the
// device: to nearest even or toward zero); the fixture finds out once.
inline bool g_half_toward_zero = false;

inline float as_stored_half(float v) {
    std::uint16_t h = float_to_half(v);
    if (g_half_toward_zero && (h & 0x7fffu) != 0 && (h & 0x7c00u) != 0x7c00u && std::abs(half_to_float(h)) > std::abs(v)) --h;
    return half_to_float(h);
}

struct Img {
    int w = 1, h = 1;
    Store store = Store::Half;
    std::vector<V4> px;

    Img() : px(1) {}
    Img(int width, int height, Store kind = Store::Half) : w(width), h(height), store(kind), px(std::size_t(width) * height) {}
    V4 at(int x, int y) const { return px[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; }
    float r(int x, int y) const { return at(x, y)[0]; }
    void set(int x, int y, V4 v) {
        for (float& c : v) c = stored(c);
        px[std::size_t(y) * w + x] = v;
    }
    float stored(float v) const {
        switch (store) {
            case Store::Half: return as_stored_half(v);
            case Store::Byte: return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
            case Store::Float: return v;
        }
        return v;
    }
    bool is_dummy() const { return w == 1 && h == 1; }
};

inline V4 operator+(V4 a, V4 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
inline V4 operator*(float k, V4 a) { return {k * a[0], k * a[1], k * a[2], k * a[3]}; }
inline V4 lerp(V4 a, V4 b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t}; }
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float smoothstepf(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
inline float stepf(float edge, float x) { return x < edge ? 0.0f : 1.0f; }

inline V4 sample_bilinear(const Img& t, float px, float py) {
    const float qx = px - 0.5f, qy = py - 0.5f;
    const float bx = std::floor(qx), by = std::floor(qy);
    const float fx = qx - bx, fy = qy - by;
    const int ix = int(bx), iy = int(by);
    return lerp(lerp(t.at(ix, iy), t.at(ix + 1, iy), fx), lerp(t.at(ix, iy + 1), t.at(ix + 1, iy + 1), fx), fy);
}

inline V4 gauss_axis(const Img& t, int x, int y, float radius, bool vertical) {
    if (!(radius > 0)) return t.at(x, y);
    const int k = std::min(int(std::ceil(radius)), 32);
    const float sigma = 0.5f * radius;
    V4 sum{};
    float weights = 0;
    for (int i = -k; i <= k; ++i) {
        const float w = std::exp(-0.5f * float(i * i) / (sigma * sigma));
        sum = sum + w * (vertical ? t.at(x, y + i) : t.at(x + i, y));
        weights += w;
    }
    return (1.0f / weights) * sum;
}

inline V4 down2_at(const Img& t, int x, int y) {
    return 0.25f * (t.at(2 * x, 2 * y) + t.at(2 * x + 1, 2 * y) + t.at(2 * x, 2 * y + 1) + t.at(2 * x + 1, 2 * y + 1));
}

inline float luma_at(const Img& t, int x, int y) {
    const V4 c = t.at(x, y);
    return c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f;
}

inline V4 line_tensor_at(const Img& g, int x, int y) {
    const float gx = 0.5f * (luma_at(g, x + 1, y) - luma_at(g, x - 1, y));
    const float gy = 0.5f * (luma_at(g, x, y + 1) - luma_at(g, x, y - 1));
    return {gx * gx, gy * gy, gx * gy, 1};
}

inline std::array<float, 2> tensor_eigen(V4 t) {
    const float trace = t[0] + t[1];
    const float spread = std::sqrt((t[0] - t[1]) * (t[0] - t[1]) + 4 * t[2] * t[2]);
    return {0.5f * (trace + spread), 0.5f * (trace - spread)};
}

inline float tensor_coherence(V4 t) {
    const auto e = tensor_eigen(t);
    const float sum = e[0] + e[1];
    if (!(sum > 1e-8f)) return 0;
    const float c = (e[0] - e[1]) / sum;
    return c * c;
}

inline float line_presence(V4 t, float gain) {
    return tensor_coherence(t) * std::clamp(std::sqrt(std::max(t[0] + t[1], 0.0f)) * gain, 0.0f, 1.0f);
}

inline float ellipse_half_width(float radius, float aspect, int dy) {
    const float rows = radius * aspect;
    if (float(dy) > rows + 1e-4f) return -1;
    const float across = float(dy) / std::max(aspect, 1e-6f);
    return std::floor(std::sqrt(std::max(radius * radius - across * across, 0.0f)) + 1e-4f);
}

// The maximum (or minimum) of channel c over the ellipse of integer radius f, rows cut at `rows`.
inline float ellipse_extreme(const Img& t, int c, int x, int y, int f, float aspect, int rows, bool is_max) {
    float acc = is_max ? -3e38f : 3e38f;
    for (int dy = -rows; dy <= rows; ++dy) {
        const float hw = ellipse_half_width(float(f), aspect, std::abs(dy));
        const int yy = y + dy;
        if (hw < 0 || yy < 0 || yy >= t.h) continue;
        for (int xx = std::max(x - int(hw), 0); xx <= std::min(x + int(hw), t.w - 1); ++xx) {
            const float v = t.px[std::size_t(yy) * t.w + xx][c];
            acc = is_max ? std::max(acc, v) : std::min(acc, v);
        }
    }
    return acc;
}

// Largest difference of channel c between two pictures of one size.
inline float max_difference(const Img& a, const Img& b, int c = 0) {
    float worst = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i) worst = std::max(worst, std::abs(a.px[i][c] - b.px[i][c]));
    return worst;
}

}  // namespace nuvra::video::pipeline::refine::test
