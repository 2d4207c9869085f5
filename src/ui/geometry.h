// Plain values the whole UI speaks in: logical rects, corner rects, RGBA colours and the frame
// clock's instants. Header-only; any thread.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace nuvra::ui {

// Monotonic instants and durations of the frame clock (nanosecond resolution).
using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;

// A rect in logical pixels: x grows to the right, y downwards. Inside includes both edges.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// A rect given by its corners (x0, y0) top-left and (x1, y1) bottom-right.
struct Corners {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Corners&) const = default;
};

// The clip written into records when no clip applies; never scaled or offset.
inline constexpr Corners kUnclipped{-1e9f, -1e9f, 1e9f, 1e9f};

// Colours are RGBA in 0..1, not premultiplied.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
    Rgba with_alpha(float alpha) const { return {r, g, b, alpha}; }
};

// The accent: focus rings and borders, selections, carets, switched-on fills, primary buttons.
inline constexpr Rgba kAccent{0.0f, 212.0f / 255.0f, 1.0f, 1.0f};

// x <= px <= x + w and y <= py <= y + h.
constexpr bool contains(const Rect& r, float px, float py) {
    return r.x <= px && px <= r.x + r.w && r.y <= py && py <= r.y + r.h;
}

// max and min that keep `a` when `b` is NaN, as a clip side that is not a number is ignored.
inline float max_keep(float a, float b) { return std::isnan(b) ? a : (a > b ? a : b); }
inline float min_keep(float a, float b) { return std::isnan(b) ? a : (a < b ? a : b); }

}  // namespace nuvra::ui
