// The footprint outline of a heal stroke: the border of the union of discs along its centre line.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "editor/heal/heal.h"

namespace nuvra::editor::heal {
namespace {

constexpr int kDirections = 32;

using Cell = std::pair<std::int64_t, std::int64_t>;

Cell cell_of(const Point& p, float r) {
    return {static_cast<std::int64_t>(std::floor(p[0] / r)), static_cast<std::int64_t>(std::floor(p[1] / r))};
}

// The centre line with x in picture heights, resampled so that neighbours are at most r / 2 apart.
std::vector<Point> resample(std::span<const Point> points, float aspect, float r) {
    std::vector<Point> samples;
    if (points.empty()) return samples;
    const float step = r / 2;
    samples.push_back({points[0][0] * aspect, points[0][1]});
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point q{points[i][0] * aspect, points[i][1]};
        const Point s = samples.back();
        const float d = std::hypot(q[0] - s[0], q[1] - s[1]);
        if (d < step && i + 1 != points.size()) continue;
        const int n = std::max(static_cast<int>(std::ceil(d / step)), 1);
        for (int j = 1; j <= n; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(n);
            samples.push_back({s[0] + (q[0] - s[0]) * t, s[1] + (q[1] - s[1]) * t});
        }
    }
    return samples;
}

// Whether a sample other than `own` in `cell` lies closer than 0.999 · r to the candidate.
bool outline_point_covered(const Point& candidate, const std::vector<std::size_t>& cell,
                           std::span<const Point> samples, std::size_t own, float r) {
    for (std::size_t k : cell) {
        if (k == own) continue;
        if (std::hypot(samples[k][0] - candidate[0], samples[k][1] - candidate[1]) < 0.999f * r) return true;
    }
    return false;
}

}  // namespace

std::vector<Point> heal_stroke_outline(const HealStroke& stroke, float picture_aspect) {
    const float aspect = picture_aspect > 0.0001f ? picture_aspect : 0.0001f;  // NaN and 0 too
    const float r = std::clamp(stroke.size, 0.002f, 0.3f);
    const std::vector<Point> samples = resample(stroke.points, aspect, r);
    std::map<Cell, std::vector<std::size_t>> grid;
    for (std::size_t k = 0; k < samples.size(); ++k) grid[cell_of(samples[k], r)].push_back(k);

    std::vector<Point> outline;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        for (int i = 0; i < kDirections; ++i) {
            const float theta = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / kDirections;
            const Point c{samples[k][0] + r * std::cos(theta), samples[k][1] + r * std::sin(theta)};
            const Cell home = cell_of(c, r);
            bool covered = false;
            for (std::int64_t dx = -1; dx <= 1 && !covered; ++dx) {
                for (std::int64_t dy = -1; dy <= 1 && !covered; ++dy) {
                    const auto found = grid.find({home.first + dx, home.second + dy});
                    if (found != grid.end()) covered = outline_point_covered(c, found->second, samples, k, r);
                }
            }
            if (!covered) outline.push_back({c[0] / aspect, c[1]});
        }
    }
    return outline;
}

}  // namespace nuvra::editor::heal
