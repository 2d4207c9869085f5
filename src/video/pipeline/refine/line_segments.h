// src/video/pipeline/refine/line_segments.h: the straight edges of a picture as line segments in
// normalised full-frame coordinates, found on the CPU beside each depth inference (Sobel
// gradients, non-maximum suppression, direction-guided chaining, straight pieces by a chord test
// and a growing total-least-squares fit). Line correction straightens the depth along them. Pure;
// any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nuvra::video::pipeline::refine {

struct LineSegment {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const LineSegment&) const = default;
};

// An 8-bit grey picture, row-major and tightly packed (the buffer may be longer).
struct GreyPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> samples;
};

// The part of the full frame the picture shows (x, y, w, h in 0..1).
struct FrameRegion {
    float x = 0, y = 0, w = 1, h = 1;
};

// The picture's straight segments, in order of discovery. Never fails: unusable input (a zero
// side, a short buffer, a side below 11 pixels) gives none. Pictures above 1920 x 1080 pixels are
// reduced to about that many first.
std::vector<LineSegment> find_line_segments(const GreyPicture& picture, const FrameRegion& region);

}  // namespace nuvra::video::pipeline::refine
