// src/video/splat/upright/upright.h: reading a splat scene's vertical off one rendered picture.
// Straight segments are found with a line-segment detector, the near-vertical ones each say that
// the vertical lies in the plane through the camera and the segment, and the direction most of
// them agree on is found by a seeded weighted random-sample consensus refined by least squares.
// Pure and deterministic (the same picture and camera give the same answer); it runs on a
// short-lived worker thread of the opening search.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace nuvra::video::splat {

inline constexpr std::uint32_t kUprightWidth = 640, kUprightHeight = 360;

struct UprightRequest {
    std::vector<std::uint8_t> picture;  // RGBA8, 640 x 360, rows top to bottom (bytes beyond ignored)
    float fov_y = 0;                    // of the rendered view, radians
    std::array<float, 3> right{}, up{}, forward{};  // the camera's axes in scene coordinates
};

struct UprightEstimate {
    std::array<float, 3> up{};  // unit length, scene coordinates
    float score = 0;            // summed picture length of the segments that supported it
};

// A segment in the coordinates of the 640 x 360 picture.
struct PictureSegment {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The straight segments of the picture, in acceptance order; empty for a picture of fewer than
// 640 x 360 pixels.
std::vector<PictureSegment> detect_picture_segments(const std::vector<std::uint8_t>& picture);

// The scene's up direction, or nothing (too small a picture, fewer than 15 usable near-vertical
// segments, no consensus, too little support, a degenerate result).
std::optional<UprightEstimate> build_splat_segments(UprightRequest request);

}  // namespace nuvra::video::splat
