// src/video/splat/segments/segments.h: the two primitives of the line-segment detector that reads
// a rendered splat picture's straight edges: growing a line-support region from a seed pixel
// along its level-line angle, and fitting a region's rectangle. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nuvra::video::splat {

inline constexpr double kNoAngle = -1024.0;  // a pixel without a defined gradient direction

// The detector's working pictures, row-major, all w x h.
struct AngleGrid {
    std::uint32_t width = 0, height = 0;
    std::vector<double> angle;        // radians in 0 ... 2 pi, or kNoAngle
    std::vector<double> weight;       // gradient magnitude
    std::vector<std::uint8_t> used;   // 0 free
};

struct RegionPixel {
    std::uint32_t column = 0, row = 0;
    double angle = 0, weight = 0;
};

struct SegmentRegion {
    std::vector<RegionPixel> pixels;  // in order of acceptance, the seed first
    double angle = 0;                 // radians, 0 ... 2 pi
};

struct SegmentRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width = 1;  // at least 1
};

// Grows the region from the seed (marking it and every accepted pixel used): every free
// neighbour of a region pixel, in row-major order of the 3 x 3 block, whose angle is within
// `tolerance` of the region's running angle (the mean direction of its pixels, summed in single
// precision) joins it. A seed outside the grid gives an empty region.
SegmentRegion grow_segment_region(AngleGrid& grid, std::uint32_t column, std::uint32_t row, double tolerance);

// The rectangle of a region: its weighted centre, its principal direction (turned by pi when it
// differs from the region's angle by more than pi / 8), the end points along it and the width
// across it.
SegmentRect segment_region_rectangle(std::span<const RegionPixel> pixels, double region_angle);

}  // namespace nuvra::video::splat
