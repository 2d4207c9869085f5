#include "video/splat/upright/upright.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "video/splat/segments/segments.h"

namespace nuvra::video::splat {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint32_t kW = kUprightWidth, kH = kUprightHeight;
constexpr std::uint32_t kDw = 512, kDh = 288;  // the detector's picture, scale 0.8
constexpr double kScale = 0.8;
constexpr double kGradientFloor = 5.226251859505506;  // 2 / sin(pi / 8)
constexpr double kTolerance = 0.39269908169872414;   // pi / 8
constexpr double kDensity = 0.7;
constexpr std::size_t kSmallestRegion = 14;

constexpr double kKernel[7] = {0.00017843505211427013, 0.015194201073994835, 0.21867366698977017, 0.5319073937682415,
                               0.21867366698977017,    0.015194201073994835, 0.00017843505211427013};

int mirrored(int k, int n) {
    while (k < 0 || k >= n) k = k < 0 ? -k : 2 * n - 2 - k;
    return k;
}

std::vector<std::uint8_t> grey_of(const std::vector<std::uint8_t>& rgba) {
    const std::size_t pixels = rgba.size() / 4;
    std::vector<std::uint8_t> grey(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const float v = 0.299f * rgba[4 * i] + 0.587f * rgba[4 * i + 1] + 0.114f * rgba[4 * i + 2];
        grey[i] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
    }
    return grey;
}

std::vector<double> blurred(const std::vector<std::uint8_t>& grey) {
    std::vector<double> rows(std::size_t{kW} * kH), out(rows.size());
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            double sum = 0;
            for (int k = 0; k < 7; ++k) sum += kKernel[k] * grey[y * kW + mirrored(static_cast<int>(x) + k - 3, kW)];
            rows[y * kW + x] = sum;
        }
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            double sum = 0;
            for (int k = 0; k < 7; ++k) sum += kKernel[k] * rows[mirrored(static_cast<int>(y) + k - 3, kH) * kW + x];
            out[y * kW + x] = sum;
        }
    return out;
}

std::vector<std::uint8_t> resampled(const std::vector<double>& b) {
    std::vector<std::uint8_t> out(std::size_t{kDw} * kDh);
    for (std::uint32_t r = 0; r < kDh; ++r) {
        const double sy = std::clamp((r + 0.5) / kScale - 0.5, 0.0, double{kH - 1});
        const auto y0 = static_cast<std::uint32_t>(sy);
        const std::uint32_t y1 = std::min(y0 + 1, kH - 1);
        const double wy = sy - y0;
        for (std::uint32_t c = 0; c < kDw; ++c) {
            const double sx = std::clamp((c + 0.5) / kScale - 0.5, 0.0, double{kW - 1});
            const auto x0 = static_cast<std::uint32_t>(sx);
            const std::uint32_t x1 = std::min(x0 + 1, kW - 1);
            const double wx = sx - x0;
            const double v = ((1 - wx) * b[y1 * kW + x0] + wx * b[y1 * kW + x1]) * wy +
                             ((1 - wx) * b[y0 * kW + x0] + wx * b[y0 * kW + x1]) * (1 - wy);
            out[r * kDw + c] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
        }
    }
    return out;
}

// The gradient grid and the largest magnitude above the floor (-1 when none).
double fill_gradients(const std::vector<std::uint8_t>& p, AngleGrid& grid) {
    grid.width = kDw, grid.height = kDh;
    grid.angle.assign(std::size_t{kDw} * kDh, kNoAngle);
    grid.weight.assign(grid.angle.size(), 0.0);
    grid.used.assign(grid.angle.size(), 0);
    double largest = -1;
    for (std::uint32_t y = 0; y + 1 < kDh; ++y)
        for (std::uint32_t x = 0; x + 1 < kDw; ++x) {
            const double a = static_cast<double>(p[(y + 1) * kDw + x + 1]) - p[y * kDw + x];
            const double b = static_cast<double>(p[y * kDw + x + 1]) - p[(y + 1) * kDw + x];
            const double gx = a + b, gy = a - b;
            const double magnitude = std::sqrt((gx * gx + gy * gy) / 4);
            grid.weight[y * kDw + x] = magnitude;
            if (magnitude > kGradientFloor) {
                double angle = std::atan2(gx, -gy);
                if (angle < 0) angle += 2 * kPi;
                grid.angle[y * kDw + x] = angle;
                largest = std::max(largest, magnitude);
            }
        }
    return largest;
}

// The pixels of the gradient grid from the strongest bin down, row-major within a bin.
std::vector<std::uint32_t> seed_order(const AngleGrid& grid, double largest) {
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> bins;
    for (std::uint32_t y = 0; y + 1 < kDh; ++y)
        for (std::uint32_t x = 0; x + 1 < kDw; ++x) {
            const std::uint32_t at = y * kDw + x;
            pixels.push_back(at);
            bins.push_back(largest > 0 ? static_cast<std::uint32_t>(grid.weight[at] * 1023 / largest) : 0u);
        }
    std::vector<std::uint32_t> order(pixels.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return bins[a] > bins[b]; });
    for (std::uint32_t& o : order) o = pixels[o];
    return order;
}

double density_of(const SegmentRect& rect, std::size_t count) {
    const double length = std::hypot(rect.x2 - rect.x1, rect.y2 - rect.y1);
    return static_cast<double>(count) / (length * rect.width);
}

double squared_distance(const RegionPixel& a, double x, double y) {
    const double dx = a.column - x, dy = a.row - y;
    return dx * dx + dy * dy;
}

void free_pixels(AngleGrid& grid, const std::vector<RegionPixel>& pixels) {
    for (const RegionPixel& p : pixels) grid.used[p.row * grid.width + p.column] = 0;
}

// The refined tolerance from the pixels near the seed (closer than the rectangle's width).
double refined_tolerance(const SegmentRegion& region, const SegmentRect& rect) {
    const RegionPixel& seed = region.pixels.front();
    double n = 0, sum = 0, squares = 0;
    for (const RegionPixel& p : region.pixels) {
        if (std::sqrt(squared_distance(p, seed.column, seed.row)) >= rect.width) continue;
        double d = p.angle - seed.angle;
        while (d <= -kPi) d += 2 * kPi;
        while (d > kPi) d -= 2 * kPi;
        n += 1, sum += d, squares += d * d;
    }
    if (n == 0) return 0;
    const double mean = sum / n;
    return 2 * std::sqrt(std::max(0.0, mean * mean + (squares - 2 * mean * sum) / n));
}

// Shrinks the region around its seed until its rectangle is dense enough; none when too few
// pixels remain.
std::optional<SegmentRect> shrunk(AngleGrid& grid, SegmentRegion& region, SegmentRect rect) {
    const RegionPixel seed = region.pixels.front();
    double r2 = std::max(squared_distance(seed, rect.x1, rect.y1), squared_distance(seed, rect.x2, rect.y2));
    // Squared distances to the seed are measured from the seed pixel's own coordinates.
    while (true) {
        if (density_of(rect, region.pixels.size()) >= kDensity) return rect;
        r2 *= 0.5625;
        for (std::size_t i = 0; i < region.pixels.size();) {
            const RegionPixel& p = region.pixels[i];
            const double dx = static_cast<double>(p.column) - seed.column, dy = static_cast<double>(p.row) - seed.row;
            if (dx * dx + dy * dy > r2) {
                grid.used[p.row * grid.width + p.column] = 0;
                region.pixels[i] = region.pixels.back();
                region.pixels.pop_back();
            } else {
                ++i;
            }
        }
        if (region.pixels.size() < 2) return std::nullopt;
        rect = segment_region_rectangle(region.pixels, region.angle);
    }
}

// The segment grown from one seed, or none.
std::optional<SegmentRect> segment_from(AngleGrid& grid, std::uint32_t x, std::uint32_t y) {
    SegmentRegion region = grow_segment_region(grid, x, y, kTolerance);
    if (region.pixels.size() <= kSmallestRegion) return std::nullopt;
    SegmentRect rect = segment_region_rectangle(region.pixels, region.angle);
    if (density_of(rect, region.pixels.size()) >= kDensity) return rect;
    const RegionPixel seed = region.pixels.front();
    const double tolerance = refined_tolerance(region, rect);
    free_pixels(grid, region.pixels);
    region = grow_segment_region(grid, seed.column, seed.row, tolerance);
    if (region.pixels.size() < 2) return std::nullopt;
    rect = segment_region_rectangle(region.pixels, region.angle);
    if (density_of(rect, region.pixels.size()) >= kDensity) return rect;
    return shrunk(grid, region, rect);
}

// ---- Evidence and consensus ----

using Vec3 = std::array<float, 3>;

struct Normal {
    Vec3 n;
    float weight;
};

Vec3 cross(const Vec3& a, const Vec3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

std::vector<Normal> plane_normals(const std::vector<PictureSegment>& segments, float fov_y) {
    const float f = 180.0f / std::tan(fov_y / 2.0f);
    std::vector<Normal> normals;
    for (const PictureSegment& s : segments) {
        const float dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const float length = std::hypot(dx, dy);
        if (length < 14.4f) continue;
        float alpha = std::fmod(std::atan2(dx, dy) * 180.0f / static_cast<float>(kPi) + 90.0f, 180.0f);
        if (alpha < 0) alpha += 180.0f;
        if (std::abs(alpha - 90.0f) >= 40.0f) continue;
        Vec3 d1{(s.x1 - 320.0f) / f, (s.y1 - 180.0f) / f, 1.0f}, d2{(s.x2 - 320.0f) / f, (s.y2 - 180.0f) / f, 1.0f};
        const float l1 = norm(d1), l2 = norm(d2);
        for (int k = 0; k < 3; ++k) d1[k] /= l1, d2[k] /= l2;
        const Vec3 n = cross(d1, d2);
        const float ln = norm(n);
        if (!std::isfinite(ln) || ln <= 1e-9f) continue;
        normals.push_back({{n[0] / ln, n[1] / ln, n[2] / ln}, length});
    }
    return normals;
}

class Lcg {
public:
    float next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>((state_ >> 33) & 0xFFFFFF) * (1.0f / 16777216.0f);
    }

private:
    std::uint64_t state_ = 190731757;
};

std::size_t weighted_pick(Lcg& random, const std::vector<float>& prefix, float total) {
    const float target = random.next() * total;
    const auto below = static_cast<std::size_t>(std::lower_bound(prefix.begin(), prefix.end(), target) - prefix.begin());
    return std::min(below, prefix.size() - 1);
}

constexpr float kInlier = 0.02617695f;  // sin 1.5°

float support(const std::vector<Normal>& normals, const Vec3& v) {
    float score = 0;
    for (const Normal& n : normals)
        if (std::abs(dot(n.n, v)) < kInlier) score += n.weight;
    return score;
}

struct Consensus {
    Vec3 direction;
    float score;
};

std::optional<Consensus> consensus(const std::vector<Normal>& normals) {
    std::vector<float> prefix(normals.size());
    float total = 0;
    for (std::size_t i = 0; i < normals.size(); ++i) prefix[i] = (total += normals[i].weight);
    Lcg random;
    std::optional<Consensus> best;
    for (int iteration = 0; iteration < 2000; ++iteration) {
        const std::size_t i = weighted_pick(random, prefix, total), j = weighted_pick(random, prefix, total);
        if (i == j) continue;
        Vec3 v = cross(normals[i].n, normals[j].n);
        const float length = norm(v);
        if (!std::isfinite(length) || length <= 1e-9f) continue;
        for (float& c : v) c /= length;
        if (!(std::abs(v[1]) >= 0.49999997f)) continue;
        if (v[1] > 0)
            for (float& c : v) c = -c;
        const float score = support(normals, v);
        if (!best || score > best->score) best = Consensus{v, score};
    }
    if (!best) return std::nullopt;
    std::size_t inliers = 0;
    for (const Normal& n : normals) inliers += std::abs(dot(n.n, best->direction)) < kInlier;
    if (inliers < 15 || best->score < 0.2f * total) return std::nullopt;
    return best;
}

// det of a 3 x 3 matrix.
double determinant(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Solves m x = b by Cramer's rule (the determinant is known to be usable).
std::array<double, 3> solve(const double m[3][3], const std::array<double, 3>& b, double det) {
    std::array<double, 3> x{};
    for (int c = 0; c < 3; ++c) {
        double replaced[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) replaced[r][k] = k == c ? b[r] : m[r][k];
        x[c] = determinant(replaced) / det;
    }
    return x;
}

// The least-squares direction of the inliers by inverse iteration, or the consensus direction.
Vec3 refined(const std::vector<Normal>& normals, const Vec3& best) {
    float sums[3][3] = {};
    for (const Normal& n : normals) {
        if (!(std::abs(dot(n.n, best)) < kInlier)) continue;
        const float w2 = n.weight * n.weight;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) sums[r][c] += w2 * n.n[r] * n.n[c];
    }
    double m[3][3];
    double largest = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(m[r][c] = sums[r][c]));
    double shift = 0;
    for (int r = 0; r < 3; ++r) {
        const double bound = m[r][r] - (std::abs(m[r][(r + 1) % 3]) + std::abs(m[r][(r + 2) % 3]));
        shift = r == 0 ? bound : std::min(shift, bound);
    }
    shift -= 1e-6 * std::max(largest, 1e-30);
    for (int r = 0; r < 3; ++r) m[r][r] -= shift;
    const double det = determinant(m);
    if (!std::isfinite(det) || std::abs(det) < 1e-300) return best;
    std::array<double, 3> v{1, 1, 1};
    for (int step = 0; step < 64; ++step) {
        const std::array<double, 3> next = solve(m, v, det);
        const double squared = next[0] * next[0] + next[1] * next[1] + next[2] * next[2];
        if (!std::isfinite(squared) || squared <= 0) return best;
        const double length = std::sqrt(squared);
        v = {next[0] / length, next[1] / length, next[2] / length};
    }
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

std::vector<PictureSegment> detect_picture_segments(const std::vector<std::uint8_t>& picture) {
    std::vector<PictureSegment> segments;
    if (picture.size() < std::size_t{kW} * kH * 4) return segments;
    std::vector<std::uint8_t> rgba(picture.begin(), picture.begin() + std::size_t{kW} * kH * 4);
    const std::vector<std::uint8_t> detector = resampled(blurred(grey_of(rgba)));
    AngleGrid grid;
    const double largest = fill_gradients(detector, grid);
    for (const std::uint32_t at : seed_order(grid, largest)) {
        if (grid.used[at] || grid.angle[at] == kNoAngle) continue;
        const auto rect = segment_from(grid, at % kDw, at / kDw);
        if (!rect) continue;
        auto back = [](double v) { return static_cast<float>((v + 0.5) / kScale); };
        segments.push_back({back(rect->x1), back(rect->y1), back(rect->x2), back(rect->y2)});
    }
    return segments;
}

std::optional<UprightEstimate> build_splat_segments(UprightRequest request) {
    if (request.picture.size() < 4) return std::nullopt;
    const std::vector<PictureSegment> segments = detect_picture_segments(request.picture);
    request.picture = {};
    const std::vector<Normal> normals = plane_normals(segments, request.fov_y);
    if (normals.size() < 15) return std::nullopt;
    const auto best = consensus(normals);
    if (!best) return std::nullopt;
    Vec3 d = refined(normals, best->direction);
    if (d[1] > 0)
        for (float& c : d) c = -c;
    Vec3 up;
    for (int k = 0; k < 3; ++k) up[k] = request.right[k] * d[0] - request.up[k] * d[1] + request.forward[k] * d[2];
    const float length = norm(up);
    if (!std::isfinite(length) || length <= 1e-9f) return std::nullopt;
    for (float& c : up) c /= length;
    return UprightEstimate{up, best->score};
}

}  // namespace nuvra::video::splat
