// Pictures made at test time for the pixel verifiers: smooth random texture, views shifted
// against each other, and packing into RGBA frames.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace nuvra::detection::test {

// A grey-level picture in 0..1, row-major.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    float at(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return values[static_cast<std::size_t>(y) * width + x];
    }
};

// Box blur of radius r along rows and then columns (edges clamped), with running sums.
inline void blur_line(float* v, int n, int step, int r, std::vector<float>& line) {
    line.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) line[static_cast<std::size_t>(i)] = v[static_cast<std::ptrdiff_t>(i) * step];
    const auto at = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
    float sum = 0;
    for (int k = -r; k <= r; ++k) sum += at(k);
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    for (int i = 0; i < n; ++i) {
        v[static_cast<std::ptrdiff_t>(i) * step] = sum * scale;
        sum += at(i + r + 1) - at(i - r);
    }
}

inline void box_blur(std::vector<float>& v, int width, int height, int r) {
    if (r <= 0) return;
    std::vector<float> line;
    for (int y = 0; y < height; ++y) blur_line(&v[static_cast<std::size_t>(y) * width], width, 1, r, line);
    for (int x = 0; x < width; ++x) blur_line(&v[static_cast<std::size_t>(x)], height, width, r, line);
}

// Blurred white noise of four octaves (features of `finest_cell` to 8 × `finest_cell` pixels),
// stretched to 0..1: texture in every direction, without a lattice or repetition that a
// correlation could lock onto.
inline Plane smooth_noise(int width, int height, unsigned seed, int finest_cell = 4) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Plane plane{width, height, std::vector<float>(static_cast<std::size_t>(width) * height, 0.0f)};
    for (int octave = 0; octave < 4; ++octave) {
        const int cell = finest_cell << octave;
        std::vector<float> layer(plane.values.size());
        for (float& v : layer) v = unit(random);
        for (int pass = 0; pass < 2; ++pass) box_blur(layer, width, height, cell / 2);
        // blurring shrinks the spread by about the square root of the box area
        const float gain = static_cast<float>(cell) / static_cast<float>(1 << octave);
        for (std::size_t i = 0; i < layer.size(); ++i) plane.values[i] += gain * layer[i];
    }
    const auto [lo, hi] = std::minmax_element(plane.values.begin(), plane.values.end());
    const float low = *lo, range = std::max(*hi - *lo, 1e-6f);
    for (float& v : plane.values) v = (v - low) / range;
    return plane;
}

// The view seen from a camera moved sideways: content at x appears at x - shift(x, y).
inline Plane shifted_view(const Plane& view, const std::function<int(int x, int y)>& shift) {
    Plane out{view.width, view.height, std::vector<float>(view.values.size())};
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            out.values[static_cast<std::size_t>(y) * view.width + x] = view.at(x + shift(x, y), y);
    return out;
}

inline Plane constant_shift(const Plane& view, int shift) {
    return shifted_view(view, [shift](int, int) { return shift; });
}

// Two views next to each other (`over_under`: one above the other).
inline Plane pack(const Plane& first, const Plane& second, bool over_under) {
    const int w = over_under ? first.width : first.width * 2;
    const int h = over_under ? first.height * 2 : first.height;
    Plane out{w, h, std::vector<float>(static_cast<std::size_t>(w) * h)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool in_second = over_under ? y >= first.height : x >= first.width;
            const Plane& src = in_second ? second : first;
            const int sx = over_under ? x : x % first.width;
            const int sy = over_under ? y % first.height : y;
            out.values[static_cast<std::size_t>(y) * w + x] = src.at(sx, sy);
        }
    }
    return out;
}

inline std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

inline std::vector<std::uint8_t> grey_rgba(const Plane& plane) {
    std::vector<std::uint8_t> bytes(plane.values.size() * 4);
    for (std::size_t i = 0; i < plane.values.size(); ++i) {
        const std::uint8_t v = to_byte(plane.values[i]);
        bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = v;
        bytes[i * 4 + 3] = 255;
    }
    return bytes;
}

inline std::vector<std::uint8_t> colour_rgba(const Plane& r, const Plane& g, const Plane& b) {
    std::vector<std::uint8_t> bytes(r.values.size() * 4);
    for (std::size_t i = 0; i < r.values.size(); ++i) {
        bytes[i * 4] = to_byte(r.values[i]);
        bytes[i * 4 + 1] = to_byte(g.values[i]);
        bytes[i * 4 + 2] = to_byte(b.values[i]);
        bytes[i * 4 + 3] = 255;
    }
    return bytes;
}

}  // namespace nuvra::detection::test
