#include "video/pipeline/edit_chain/params/depth_grids.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/float16.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The forward map's derivative at corrected point (x, y): columns d/dx and d/dy of (u, v).
std::array<float, 4> forward_jacobian(const EyeTransform& t, float x, float y) {
    const float m0 = t.linear[0], m1 = t.linear[1], m2 = t.linear[2], m3 = t.linear[3];
    const float m4 = t.offset[0], m5 = t.offset[1], m6 = t.offset[2], m7 = t.offset[3];
    const float c0 = t.balance[0], c1 = t.balance[1], c2 = t.balance[2], c3 = t.balance[3];
    const float u = c0 + c2 * y + (1 + c1 + c3 * y) * x - 0.5f, v = y - 0.5f;
    float w = m6 * u + m7 * v + 1;
    if (std::abs(w) < 1e-6f) w = 1e-6f;
    const float px = (m0 * u + m1 * v + m4) / w, py = (m2 * u + m3 * v + m5) / w;
    const float ax = (m0 - m6 * px) / w, ay = (m2 - m6 * py) / w;
    const float bx = (m1 - m7 * px) / w, by = (m3 - m7 * py) / w;
    const float sx = 1 + c1 + c3 * y, sy = c2 + c3 * x;
    return {sx * ax, sy * ax + bx, sx * ay, sy * ay + by};  // J00, J01, J10, J11
}

bool inside(Point2 p) { return p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1; }

struct Sums {
    double sxx = 0, syy = 0, sxy = 0, mx = 0, my = 0;
};
template <class Pairs>
Sums sums_of(const Pairs& pairs) {
    Sums s;
    const double n = static_cast<double>(pairs.size());
    for (const auto& p : pairs) s.mx += p[0], s.my += p[1];
    s.mx /= n, s.my /= n;
    for (const auto& p : pairs) {
        const double dx = p[0] - s.mx, dy = p[1] - s.my;
        s.sxx += dx * dx, s.syy += dy * dy, s.sxy += dx * dy;
    }
    return s;
}
bool spread_enough(const Sums& s, std::size_t n) {
    return s.sxx > 1e-9 * static_cast<double>(n) && s.syy > 1e-12 * static_cast<double>(n);
}

}  // namespace

float disparity_at(const DisparityGrid& grid, Point2 p) {
    if (grid.width == 0 || grid.height == 0 || grid.values.size() < std::size_t{grid.width} * grid.height) return 0;
    const float gx = std::clamp(p[0], 0.0f, 1.0f) * static_cast<float>(grid.width - 1);
    const float gy = std::clamp(p[1], 0.0f, 1.0f) * static_cast<float>(grid.height - 1);
    const auto x0 = static_cast<std::uint32_t>(gx), y0 = static_cast<std::uint32_t>(gy);
    const std::uint32_t x1 = std::min(x0 + 1, grid.width - 1), y1 = std::min(y0 + 1, grid.height - 1);
    const float fx = gx - static_cast<float>(x0), fy = gy - static_cast<float>(y0);
    auto at = [&](std::uint32_t x, std::uint32_t y) { return grid.values[std::size_t{y} * grid.width + x]; };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

std::optional<std::size_t> next_finite_index(std::span<const float> values, std::size_t start) {
    for (std::size_t i = start; i < values.size(); ++i)
        if (!std::isnan(values[i])) return i;
    return std::nullopt;
}

std::vector<float> warp_disparity_row(std::span<const float> row) {
    const std::size_t n = row.size();
    std::vector<float> out(n, kNaN);
    if (n == 0) return out;
    const float w = static_cast<float>(n);
    std::vector<Point2> samples;
    samples.reserve(n + 2);
    samples.push_back({-0.5f, row.front()});
    for (std::size_t i = 0; i < n; ++i) samples.push_back({static_cast<float>(i), row[i]});
    samples.push_back({w - 0.5f, row.back()});
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        const auto [xa, da] = samples[k];
        const auto [xb, db] = samples[k + 1];
        const float ta = xa + w * da, tb = xb + w * db;
        if (!std::isfinite(ta) || !std::isfinite(tb) || ta >= tb || w * (db - da) > 2) continue;
        const float first = std::max(std::ceil(ta), 0.0f), last = std::min(std::floor(tb), w - 1);
        for (float p = first; p <= last; p += 1) {
            const float s = xa + (xb - xa) * (p - ta) / (tb - ta);
            const float v = (p - s) / w;
            float& stored = out[static_cast<std::size_t>(p)];
            if (std::isnan(stored) || stored > v) stored = v;
        }
    }
    // Holes: each pixel of a hole samples the same source position as its farther neighbour.
    std::size_t start = 0;
    while (start < n) {
        if (!std::isnan(out[start])) {
            ++start;
            continue;
        }
        const std::size_t end = next_finite_index(out, start).value_or(n);
        const bool left_edge = start == 0, right_edge = end == n;
        if (left_edge && right_edge) {
            std::fill(out.begin(), out.end(), 0.0f);
        } else if (right_edge) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), out[start - 1]);
        } else if (left_edge) {
            std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(end), out[end]);
        } else {
            const std::size_t k = out[start - 1] > out[end] ? start - 1 : end;
            const float vk = out[k];
            for (std::size_t p = start; p < end; ++p)
                out[p] = (w * vk - static_cast<float>(k) + static_cast<float>(p)) / w;
        }
        start = end;
    }
    return out;
}

std::vector<std::uint16_t> disparity_texture_halves(const DepthSource& source) {
    const std::size_t w = std::max(source.width, 1u);
    const std::size_t rows = std::min<std::size_t>(std::max(source.height, 1u), source.values.size() / w);
    std::vector<std::uint16_t> halves(w * std::max(source.height, 1u), 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::vector<float> warped = warp_disparity_row(std::span(source.values).subspan(r * w, w));
        for (std::size_t x = 0; x < w; ++x) halves[r * w + x] = float_to_half(warped[x]);
    }
    return halves;
}

float sample_square_grid(std::span<const std::uint8_t> grid, std::uint32_t side, Point2 p) {
    const std::uint32_t n = std::max(side, 1u);
    const float top = static_cast<float>(n - 1);
    const float x = std::clamp(p[0] * static_cast<float>(n) - 0.5f, 0.0f, top);
    const float y = std::clamp(p[1] * static_cast<float>(n) - 0.5f, 0.0f, top);
    const auto x0 = static_cast<std::uint32_t>(std::floor(x)), y0 = static_cast<std::uint32_t>(std::floor(y));
    const std::uint32_t x1 = std::min(x0 + 1, n - 1), y1 = std::min(y0 + 1, n - 1);
    auto at = [&](std::uint32_t cx, std::uint32_t cy) -> float {
        const std::size_t i = cx + std::size_t{n} * cy;
        return i < grid.size() ? grid[i] : 0.0f;
    };
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const float v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    return v / 255.0f;
}

std::optional<LineFit> fit_trimmed_line(std::span<const Point2> pairs, unsigned rounds) {
    constexpr std::size_t kLeast = 64;
    const std::size_t n = pairs.size();
    if (n < kLeast) return std::nullopt;
    Sums s = sums_of(pairs);
    if (!spread_enough(s, n)) return std::nullopt;
    float slope = static_cast<float>(s.sxy / s.sxx);
    float intercept = static_cast<float>(s.my - s.mx * static_cast<double>(slope));
    const std::size_t keep = std::min(static_cast<std::size_t>(std::ceil(0.8 * static_cast<double>(n))), n);
    if (keep == 0) return std::nullopt;
    struct Ranked {
        float residual;
        Point2 pair;
    };
    std::vector<Ranked> ranked(n);
    std::vector<Point2> kept(keep);
    for (unsigned round = 0; round < std::max(rounds, 1u); ++round) {
        for (std::size_t i = 0; i < n; ++i) ranked[i] = {std::abs(pairs[i][1] - (slope * pairs[i][0] + intercept)), pairs[i]};
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.residual < b.residual; });
        if (keep < kLeast) return std::nullopt;
        for (std::size_t i = 0; i < keep; ++i) kept[i] = ranked[i].pair;
        s = sums_of(kept);
        if (!spread_enough(s, keep)) return std::nullopt;
        slope = static_cast<float>(s.sxy / s.sxx);
        intercept = static_cast<float>(s.my - s.mx * static_cast<double>(slope));
    }
    return LineFit{slope, intercept, static_cast<float>(s.sxy / std::sqrt(s.syy * s.sxx))};
}

DepthLine fit_depth_line(const DepthSource& source, std::span<const std::uint8_t> lead_grid, std::uint32_t lead_side,
                         std::span<const std::uint8_t> other_grid, std::uint32_t other_side, const EyeTransform& lead,
                         const EyeTransform& other) {
    const std::uint32_t w = std::max(source.width, 1u), h = std::max(source.height, 1u);
    std::vector<Point2> pairs;
    for (std::uint32_t j = 0; j < h; ++j)
        for (std::uint32_t i = 0; i < w; ++i) {
            const std::size_t cell = std::size_t{j} * w + i;
            if (cell >= source.values.size() || cell >= source.valid.size() || source.valid[cell] != 1) continue;
            const float d = source.values[cell];
            if (!std::isfinite(d)) continue;
            const Point2 centre{(static_cast<float>(i) + 0.5f) / static_cast<float>(w), (static_cast<float>(j) + 0.5f) / static_cast<float>(h)};
            const Point2 in_lead = unwarp_point(lead, centre);
            const Point2 in_other = unwarp_point(other, {centre[0] + d, centre[1]});
            if (!inside(in_lead) || !inside(in_other)) continue;
            pairs.push_back({sample_square_grid(lead_grid, lead_side, in_lead), sample_square_grid(other_grid, other_side, in_other)});
        }
    DepthLine line{.samples = pairs.size()};
    const auto fit = fit_trimmed_line(pairs, 3);
    if (fit && fit->correlation >= 0.8f && fit->slope > 0) {
        line.scale = 1 / fit->slope;
        line.offset = -fit->intercept / fit->slope;
    }
    return line;
}

DisparityScale measure_disparity_per_depth(const DepthSource& source, std::span<const std::uint8_t> measured,
                                           std::uint32_t measured_row_width, const EyeTransform& lead) {
    const std::uint32_t w = std::max(source.width, 1u), h = std::max(source.height, 1u);
    const std::uint32_t wm = std::max(measured_row_width, 1u);
    const float top = static_cast<float>(wm - 1);
    auto byte_at = [&](std::uint32_t x, std::uint32_t y) -> float {
        const std::size_t i = std::size_t{y} * wm + x;
        return i < measured.size() ? measured[i] : 0.0f;
    };
    std::vector<Point2> pairs;
    for (std::uint32_t j = 0; j < h; ++j)
        for (std::uint32_t i = 0; i < w; ++i) {
            const std::size_t cell = std::size_t{j} * w + i;
            if (cell >= source.values.size() || cell >= source.valid.size() || source.valid[cell] != 1) continue;
            const float d = source.values[cell];
            if (!std::isfinite(d)) continue;
            const Point2 centre{(static_cast<float>(i) + 0.5f) / static_cast<float>(w), (static_cast<float>(j) + 0.5f) / static_cast<float>(h)};
            const Point2 uv = unwarp_point(lead, centre);
            if (!inside(uv)) continue;
            const float x = std::clamp(uv[0] * static_cast<float>(wm) - 0.5f, 0.0f, top);
            const float y = std::clamp(uv[1] * static_cast<float>(wm) - 0.5f, 0.0f, top);
            const auto x0 = static_cast<std::uint32_t>(x), y0 = static_cast<std::uint32_t>(y);
            const std::uint32_t x1 = std::min(x0 + 1, wm - 1), y1 = std::min(y0 + 1, wm - 1);
            const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
            const float v = (byte_at(x0, y0) * (1 - fx) + byte_at(x1, y0) * fx) * (1 - fy) +
                            (byte_at(x0, y1) * (1 - fx) + byte_at(x1, y1) * fx) * fy;
            pairs.push_back({v / 255.0f, d});
        }
    DisparityScale result{.samples = pairs.size()};
    const auto fit = fit_trimmed_line(pairs, 1);
    if (fit && fit->correlation <= -0.3f && fit->slope < 0) result.scale = -fit->slope;
    return result;
}

std::array<std::uint32_t, 2> eye_depth_size(std::uint32_t out_width, std::uint32_t out_height, std::uint32_t source_width,
                                            std::uint32_t source_height, const EyeTransform& transform) {
    const std::array<float, 4> j = forward_jacobian(transform, 0.5f, 0.5f);
    const float ws = static_cast<float>(source_width), hs = static_cast<float>(source_height);
    auto texels = [](float a, float b) -> std::uint32_t {
        const float length = std::ceil(std::hypot(a, b));
        if (!(length > 0)) return 0;
        return length >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
    };
    auto fit = [](std::uint32_t g, std::uint32_t out) {
        const std::uint32_t lower = out < 2 ? 1 : out / 2;
        return std::clamp(g, lower, std::max(out, 1u));
    };
    return {fit(texels(ws * j[0], hs * j[2]), out_width), fit(texels(ws * j[1], hs * j[3]), out_height)};
}

float eye_depth_footprint(std::uint32_t out_width, std::uint32_t out_height, std::uint32_t source_width,
                          std::uint32_t source_height, const EyeTransform& transform) {
    const std::array<float, 4> j = forward_jacobian(transform, 0.5f, 0.5f);
    const float det = j[0] * j[3] - j[1] * j[2];
    if (std::abs(det) < 1e-12f) return 1;
    const float ws = static_cast<float>(std::max(source_width, 1u)), hs = static_cast<float>(std::max(source_height, 1u));
    auto through_inverse = [&](float du, float dv) -> Point2 {
        return {(j[3] * du - j[1] * dv) / det, (-j[2] * du + j[0] * dv) / det};
    };
    const Point2 d1 = through_inverse(1 / ws, 0), d2 = through_inverse(0, 1 / hs);
    const float w = static_cast<float>(out_width), h = static_cast<float>(out_height);
    const float first = std::hypot(d1[0] * w, d1[1] * h), second = std::hypot(d2[0] * w, d2[1] * h);
    return std::isnan(second) ? first : std::max(first, second);
}

}  // namespace nuvra::video::pipeline::edit_chain
