// The line segment finder: size cap, Sobel gradients, non-maximum suppression, chaining, and the
// split of each chain into straight segments.
#include "video/pipeline/refine/line_segments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nuvra::video::pipeline::refine {
namespace {

constexpr std::uint64_t kMostPixels = 2'073'600;  // 1920 x 1080
constexpr int kMagnitudeThreshold = 51;
constexpr float kSqrt2 = 1.4142135f;

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> samples;
    int at(std::uint32_t x, std::uint32_t y) const { return samples[std::size_t{y} * width + x]; }
};

// The picture itself, or its block means at about 1920 x 1080 pixels.
Picture capped(const GreyPicture& in) {
    const std::uint64_t pixels = std::uint64_t{in.width} * in.height;
    if (pixels <= kMostPixels)
        return {in.width, in.height, std::vector<std::uint8_t>(in.samples.begin(), in.samples.begin() + static_cast<std::ptrdiff_t>(pixels))};
    const float s = std::sqrt(static_cast<float>(kMostPixels) / static_cast<float>(pixels));
    const auto w = static_cast<std::uint32_t>(std::max(1.0f, std::round(static_cast<float>(in.width) * s)));
    const auto h = static_cast<std::uint32_t>(std::max(1.0f, std::round(static_cast<float>(in.height) * s)));
    Picture out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
    auto span_of = [](std::uint32_t i, std::uint32_t from, std::uint32_t to) {
        const auto a = static_cast<std::uint32_t>(std::uint64_t{i} * from / to);
        const auto b = static_cast<std::uint32_t>(std::uint64_t{i + 1} * from / to);
        return std::pair{a, std::min(std::max(b, a + 1), from)};
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto [r0, r1] = span_of(y, in.height, h);
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto [c0, c1] = span_of(x, in.width, w);
            std::uint64_t sum = 0, count = 0;
            for (std::uint32_t r = r0; r < r1; ++r)
                for (std::uint32_t c = c0; c < c1; ++c, ++count) sum += in.samples[std::size_t{r} * in.width + c];
            out.samples[std::size_t{y} * w + x] = static_cast<std::uint8_t>((sum + count / 2) / count);
        }
    }
    return out;
}

struct Gradients {
    std::vector<int> gx, gy, magnitude;
};

Gradients sobel(const Picture& p) {
    const std::uint32_t w = p.width, h = p.height;
    Gradients g{std::vector<int>(std::size_t{w} * h), std::vector<int>(std::size_t{w} * h), std::vector<int>(std::size_t{w} * h)};
    for (std::uint32_t y = 4; y + 5 <= h; ++y)
        for (std::uint32_t x = 4; x + 5 <= w; ++x) {
            const int gx = p.at(x + 1, y - 1) + 2 * p.at(x + 1, y) + p.at(x + 1, y + 1) - p.at(x - 1, y - 1) - 2 * p.at(x - 1, y) -
                           p.at(x - 1, y + 1);
            const int gy = p.at(x - 1, y + 1) + 2 * p.at(x, y + 1) + p.at(x + 1, y + 1) - p.at(x - 1, y - 1) - 2 * p.at(x, y - 1) -
                           p.at(x + 1, y - 1);
            const std::size_t i = std::size_t{y} * w + x;
            g.gx[i] = gx, g.gy[i] = gy, g.magnitude[i] = std::abs(gx) + std::abs(gy);
        }
    return g;
}

std::vector<std::uint8_t> suppress(const Gradients& g, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> edges(std::size_t{w} * h);
    auto m = [&](std::uint32_t x, std::uint32_t y) { return g.magnitude[std::size_t{y} * w + x]; };
    for (std::uint32_t y = 5; y + 6 <= h; ++y)
        for (std::uint32_t x = 5; x + 6 <= w; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            const int here = g.magnitude[i];
            if (here < kMagnitudeThreshold) continue;
            const std::int64_t ax = std::abs(g.gx[i]), ay = std::abs(g.gy[i]);
            bool edge = false;
            if (32768 * ay < 13573 * ax) {
                edge = here > m(x - 1, y) && here >= m(x + 1, y);
            } else if (32768 * ay <= 79109 * ax) {
                const bool same_sign = (g.gx[i] >= 0) == (g.gy[i] >= 0);
                edge = same_sign ? here > m(x - 1, y - 1) && here > m(x + 1, y + 1) : here > m(x + 1, y - 1) && here > m(x - 1, y + 1);
            } else {
                edge = here > m(x, y - 1) && here >= m(x, y + 1);
            }
            if (edge) edges[i] = 1;
        }
    return edges;
}

struct Neighbour {
    int dx, dy, code;
};
constexpr Neighbour kNeighbours[] = {{1, 1, 0}, {0, 1, 1}, {-1, 1, 2}, {-1, 0, 3}, {-1, -1, 4}, {0, -1, -3}, {1, -1, -2}, {1, 0, -1}};

using Point = std::pair<std::uint64_t, std::uint64_t>;

// Grows a chain forward from (x, y), clearing what it takes.
void chain_from(std::vector<std::uint8_t>& edges, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                std::vector<Point>& chain) {
    chain.clear();
    chain.emplace_back(x, y);
    edges[std::size_t{y} * w + x] = 0;
    int steps = 0;
    float mean = 0;
    for (;;) {
        const Neighbour* pick = nullptr;
        float best = 7.0f;
        for (const Neighbour& n : kNeighbours) {
            const std::int64_t nx = std::int64_t{x} + n.dx, ny = std::int64_t{y} + n.dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || !edges[static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx)]) continue;
            if (steps == 0) {
                pick = &n;
                break;
            }
            float d = std::abs(static_cast<float>(n.code) - mean);
            if (d > 4) d = 8 - d;
            if (d <= best) best = d, pick = &n;
        }
        if (!pick || (steps > 0 && best >= 2.0f)) return;
        x = static_cast<std::uint32_t>(std::int64_t{x} + pick->dx);
        y = static_cast<std::uint32_t>(std::int64_t{y} + pick->dy);
        edges[std::size_t{y} * w + x] = 0;
        chain.emplace_back(x, y);
        mean = (static_cast<float>(steps) * mean + static_cast<float>(pick->code)) / static_cast<float>(steps + 1);
        ++steps;
    }
}

// The running total-least-squares fit of accepted points.
struct Fit {
    double count = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    float mx = 0, my = 0, c = 1, s = 0;

    void add(const Point& p) {
        const double x = static_cast<double>(p.first), y = static_cast<double>(p.second);
        count += 1, sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
    }
    void solve() {
        const double n = std::max(count, 1.0);
        const double mxd = sx / n, myd = sy / n;
        const double vx = sxx / n - mxd * mxd, vy = syy / n - myd * myd, cxy = sxy / n - mxd * myd;
        const double theta = 0.5 * std::atan2(2 * cxy, vx - vy);
        mx = static_cast<float>(mxd), my = static_cast<float>(myd);
        c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
    }
    float distance(const Point& p) const {
        return std::abs((static_cast<float>(p.second) - my) * c - (static_cast<float>(p.first) - mx) * s);
    }
    std::pair<float, float> project(float x, float y) const {
        const float t = (x - mx) * c + (y - my) * s;
        return {mx + t * c, my + t * s};
    }
};

bool chord_holds(const std::vector<Point>& p, std::size_t i, std::size_t j) {
    const float xi = static_cast<float>(p[i].first), yi = static_cast<float>(p[i].second);
    const float dx = static_cast<float>(p[j].first) - xi, dy = static_cast<float>(p[j].second) - yi;
    const float length = std::max(std::hypot(dx, dy), 0.000001f);
    const float ux = dx / length, uy = dy / length;
    for (std::size_t k = i + 1; k < j; ++k)
        if (std::abs((static_cast<float>(p[k].second) - yi) * ux - (static_cast<float>(p[k].first) - xi) * uy) > kSqrt2) return false;
    return true;
}

struct SplitContext {
    std::uint32_t width, height, window;
    std::vector<LineSegment>& out;
};

void keep_segment(const SplitContext& ctx, std::pair<float, float> a, std::pair<float, float> b) {
    const float wx = static_cast<float>(ctx.width - 1), hy = static_cast<float>(ctx.height - 1);
    LineSegment s{std::clamp(a.first, 0.0f, wx), std::clamp(a.second, 0.0f, hy), std::clamp(b.first, 0.0f, wx),
                  std::clamp(b.second, 0.0f, hy)};
    const float right = static_cast<float>(ctx.width) - 5, bottom = static_cast<float>(ctx.height) - 5;
    if ((s.x0 <= 5 && s.x1 <= 5) || (s.y0 <= 5 && s.y1 <= 5) || (s.x0 >= right && s.x1 >= right) || (s.y0 >= bottom && s.y1 >= bottom))
        return;
    if (std::hypot(s.x1 - s.x0, s.y1 - s.y0) < static_cast<float>(ctx.window)) return;
    ctx.out.push_back(s);
}

void split_chain(const std::vector<Point>& p, const SplitContext& ctx) {
    const std::size_t n = p.size(), window = ctx.window;
    std::size_t i = 0;
    while (i + window < n) {
        const std::size_t j = i + window;
        if (!chord_holds(p, i, j)) {
            ++i;
            continue;
        }
        Fit fit;
        for (std::size_t k = i; k <= j; ++k) fit.add(p[k]);
        fit.solve();
        const auto start = fit.project(static_cast<float>(p[i].first), static_cast<float>(p[i].second));
        std::size_t end = j;
        bool chain_done = true;
        if (j + 1 < n) {
            std::size_t k = j + 1;
            for (; k < n; ++k) {
                if (fit.distance(p[k]) <= kSqrt2) {
                    fit.add(p[k]);
                    continue;
                }
                fit.solve();
                if (fit.distance(p[k]) <= kSqrt2) {
                    fit.add(p[k]);
                    continue;
                }
                break;
            }
            if (k == n) {
                fit.solve();
                end = n - 1;
            } else {
                end = k - 1;
                chain_done = false;
            }
        }
        const auto a = fit.project(start.first, start.second);
        const auto b = fit.project(static_cast<float>(p[end].first), static_cast<float>(p[end].second));
        keep_segment(ctx, a, b);
        if (chain_done) return;
        i = end;
    }
}

}  // namespace

std::vector<LineSegment> find_line_segments(const GreyPicture& picture, const FrameRegion& region) {
    if (picture.width == 0 || picture.height == 0 || picture.samples.size() < std::uint64_t{picture.width} * picture.height)
        return {};
    const Picture p = capped(picture);
    const std::uint32_t w = p.width, h = p.height;
    const std::uint32_t window = std::clamp(std::max(w, h) / 8, 2u, 30u);
    if (w < 11 || h < 11) return {};
    std::vector<std::uint8_t> edges = suppress(sobel(p), w, h);
    std::vector<LineSegment> found;
    const SplitContext ctx{w, h, window, found};
    std::vector<Point> chain;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            if (!edges[std::size_t{y} * w + x]) continue;
            chain_from(edges, w, h, x, y, chain);
            if (chain.size() > window) split_chain(chain, ctx);
        }
    for (LineSegment& s : found) {
        const auto map_x = [&](float v) { return region.x + (v + 0.5f) / static_cast<float>(w) * region.w; };
        const auto map_y = [&](float v) { return region.y + (v + 0.5f) / static_cast<float>(h) * region.h; };
        s = {map_x(s.x0), map_y(s.y0), map_x(s.x1), map_y(s.y1)};
    }
    return found;
}

}  // namespace nuvra::video::pipeline::refine
