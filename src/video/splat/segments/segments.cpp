#include "video/splat/segments/segments.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nuvra::video::splat {
namespace {

constexpr double kPi = std::numbers::pi;

bool aligned(double region_angle, double angle, double tolerance) {
    double d = std::abs(region_angle - angle);
    if (d > 1.5 * kPi) d = std::abs(d - 2 * kPi);
    return d <= tolerance;
}

// Into (-pi, pi].
double wrapped(double d) {
    while (d <= -kPi) d += 2 * kPi;
    while (d > kPi) d -= 2 * kPi;
    return d;
}

}  // namespace

SegmentRegion grow_segment_region(AngleGrid& grid, std::uint32_t column, std::uint32_t row, double tolerance) {
    SegmentRegion region;
    const std::size_t seed = std::size_t{column} + std::size_t{row} * grid.width;
    if (column >= grid.width || row >= grid.height || seed >= grid.angle.size() || seed >= grid.weight.size() ||
        seed >= grid.used.size())
        return region;
    region.angle = grid.angle[seed];
    region.pixels.push_back({column, row, grid.angle[seed], grid.weight[seed]});
    grid.used[seed] = 1;
    float sum_x = static_cast<float>(std::cos(region.angle)), sum_y = static_cast<float>(std::sin(region.angle));
    for (std::size_t i = 0; i < region.pixels.size(); ++i) {
        const std::uint32_t c = region.pixels[i].column, r = region.pixels[i].row;
        const std::uint32_t r0 = r == 0 ? 0 : r - 1, r1 = std::min(r + 1, grid.height - 1);
        const std::uint32_t c0 = c == 0 ? 0 : c - 1, c1 = std::min(c + 1, grid.width - 1);
        for (std::uint32_t y = r0; y <= r1; ++y)
            for (std::uint32_t x = c0; x <= c1; ++x) {
                const std::size_t at = std::size_t{x} + std::size_t{y} * grid.width;
                if (grid.used[at] || grid.angle[at] == kNoAngle || !aligned(region.angle, grid.angle[at], tolerance)) continue;
                grid.used[at] = 1;
                region.pixels.push_back({x, y, grid.angle[at], grid.weight[at]});
                sum_x += static_cast<float>(std::cos(grid.angle[at]));
                sum_y += static_cast<float>(std::sin(grid.angle[at]));
                region.angle = std::atan2(static_cast<double>(sum_y), static_cast<double>(sum_x));
                if (region.angle < 0) region.angle += 2 * kPi;
            }
    }
    return region;
}

SegmentRect segment_region_rectangle(std::span<const RegionPixel> pixels, double region_angle) {
    double sum = 0, cx = 0, cy = 0;
    for (const RegionPixel& p : pixels) {
        sum += p.weight;
        cx += p.weight * p.column;
        cy += p.weight * p.row;
    }
    const double total = std::max(sum, 2.2250738585072014e-308);
    cx /= total;
    cy /= total;
    double ixx = 0, iyy = 0, ixy = 0;
    for (const RegionPixel& p : pixels) {
        const double dx = p.column - cx, dy = p.row - cy;
        ixx += p.weight * dy * dy;
        iyy += p.weight * dx * dx;
        ixy -= p.weight * dx * dy;
    }
    const double lambda = (ixx + iyy - std::sqrt((ixx - iyy) * (ixx - iyy) + 4 * ixy * ixy)) / 2;
    double theta = std::abs(ixx) > std::abs(iyy) ? std::atan2(lambda - ixx, ixy) : std::atan2(ixy, lambda - iyy);
    if (theta < 0) theta += 2 * kPi;
    if (std::abs(wrapped(theta - region_angle)) > kPi / 8) theta += kPi;
    const double ux = std::cos(theta), uy = std::sin(theta);
    double l_min = 0, l_max = 0, t_min = 0, t_max = 0;
    for (const RegionPixel& p : pixels) {
        const double dx = p.column - cx, dy = p.row - cy;
        const double l = dx * ux + dy * uy, t = dy * ux - dx * uy;
        if (l > l_max) l_max = l;
        else if (l < l_min) l_min = l;
        if (t > t_max) t_max = t;
        else if (t < t_min) t_min = t;
    }
    return {.x1 = cx + l_min * ux, .y1 = cy + l_min * uy, .x2 = cx + l_max * ux, .y2 = cy + l_max * uy,
            .width = std::max(t_max - t_min, 1.0)};
}

}  // namespace nuvra::video::splat
