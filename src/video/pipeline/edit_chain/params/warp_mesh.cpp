#include "video/pipeline/edit_chain/params/warp_mesh.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace nuvra::video::pipeline::edit_chain {
namespace {

float catmull_rom(float p0, float p1, float p2, float p3, float t) {
    return 0.5f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

float smooth(float r) { return r * r * (3 - 2 * r); }

}  // namespace

EyeWarpGrid eye_warp_grid(const WarpParams& warp, bool left) {
    EyeWarpGrid grid{};
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) {
            const auto [dx, dy] = warp.disp[static_cast<std::size_t>(j * 5 + i)];
            Point2 d{dx, dy};
            switch (warp.link) {
                case editor::stack::WarpLink::Linked: break;
                case editor::stack::WarpLink::Opposed: d = {left ? dx / 2 : -dx / 2, dy}; break;
                case editor::stack::WarpLink::Single: if (!left) d = {0, 0}; break;
            }
            grid[static_cast<std::size_t>(j * 5 + i)] = d;
        }
    return grid;
}

Point2 sample_warp_grid(const EyeWarpGrid& grid, float gx, float gy) {
    const float fi = std::floor(gx), fj = std::floor(gy);
    const float tx = gx - fi, ty = gy - fj;
    const int i = static_cast<int>(fi), j = static_cast<int>(fj);
    auto clamp4 = [](int k) { return static_cast<std::size_t>(std::clamp(k, 0, 4)); };
    Point2 out{};
    for (int axis = 0; axis < 2; ++axis) {
        float rows[4];
        for (int r = 0; r < 4; ++r) {
            const std::size_t row = clamp4(j - 1 + r) * 5;
            rows[r] = catmull_rom(grid[row + clamp4(i - 1)][axis], grid[row + clamp4(i)][axis], grid[row + clamp4(i + 1)][axis],
                                  grid[row + clamp4(i + 2)][axis], tx);
        }
        out[axis] = catmull_rom(rows[0], rows[1], rows[2], rows[3], ty);
    }
    return out;
}

bool assist_is_active(const settings::AssistPoint& assist) {
    return assist.radius > 0 && !(assist.shift[0] == 0 && assist.shift[1] == 0);
}

std::vector<WarpVertex> build_warp_mesh(const WarpParams& warp, const DisparityGrid* grid, bool left, float aspect,
                                        unsigned columns, unsigned rows) {
    const EyeWarpGrid eye = eye_warp_grid(warp, left);
    std::array<float, settings::kAssistPointCount> reference{};
    std::array<bool, settings::kAssistPointCount> active{};
    bool any_active = false;
    for (std::size_t k = 0; k < warp.assists.size(); ++k) {
        active[k] = assist_is_active(warp.assists[k]);
        any_active = any_active || active[k];
        if (active[k] && grid) reference[k] = disparity_at(*grid, {warp.assists[k].anchor[0], warp.assists[k].anchor[1]});
    }
    auto assist_shift = [&](float x, float y) -> Point2 {
        if (!grid || !any_active) return {0, 0};
        std::optional<float> d;  // the grid at the point, sampled once and only when an assist reaches it
        float sx = 0, sy = 0;
        for (std::size_t k = 0; k < warp.assists.size(); ++k) {
            if (!active[k]) continue;
            const settings::AssistPoint& a = warp.assists[k];
            const float r = std::clamp(std::hypot((x - a.anchor[0]) * aspect, y - a.anchor[1]) / a.radius, 0.0f, 1.0f);
            float wk = 1 - smooth(r);
            if (!(wk > 0)) continue;
            if (!d) {
                d = grid->width == 0 || grid->height == 0 ? 0.0f : disparity_at(*grid, {std::min(x, 1.0f), std::min(y, 1.0f)});
            }
            const float m = std::clamp(std::abs(*d - reference[k]) / 0.02f, 0.0f, 1.0f);
            wk *= 1 - smooth(m);
            sx += (left ? a.shift[0] : -a.shift[0]) * wk;
            sy += a.shift[1] * wk;
        }
        const float z = std::clamp(std::min(4 * std::min(x, 1 - x), 4 * std::min(y, 1 - y)), 0.0f, 1.0f);
        const float fade = smooth(z);
        return {sx * fade, sy * fade};
    };
    auto vertex = [&](float x, float y) {
        const Point2 g = sample_warp_grid(eye, 4 * x, 4 * y);
        const Point2 a = assist_shift(x, y);
        return WarpVertex{x + g[0] + a[0], y + g[1] + a[1], x, y};
    };
    std::vector<WarpVertex> mesh;
    mesh.reserve(std::size_t{columns} * rows * 6);
    // Corner vertices are computed once per grid point and reused by the cells around it.
    std::vector<WarpVertex> corners(std::size_t{columns + 1} * (rows + 1));
    for (unsigned j = 0; j <= rows; ++j)
        for (unsigned i = 0; i <= columns; ++i)
            corners[std::size_t{j} * (columns + 1) + i] =
                vertex(static_cast<float>(i) / static_cast<float>(columns), static_cast<float>(j) / static_cast<float>(rows));
    for (unsigned j = 0; j < rows; ++j)
        for (unsigned i = 0; i < columns; ++i) {
            const WarpVertex tl = corners[std::size_t{j} * (columns + 1) + i], tr = corners[std::size_t{j} * (columns + 1) + i + 1];
            const WarpVertex bl = corners[std::size_t{j + 1} * (columns + 1) + i], br = corners[std::size_t{j + 1} * (columns + 1) + i + 1];
            mesh.insert(mesh.end(), {tl, tr, bl, tr, br, bl});
        }
    return mesh;
}

bool warp_params_eq(const WarpParams& a, const WarpParams& b) {
    if (a.link != b.link) return false;
    for (std::size_t i = 0; i < a.disp.size(); ++i)
        if (a.disp[i][0] != b.disp[i][0] || a.disp[i][1] != b.disp[i][1]) return false;
    for (std::size_t i = 0; i < a.assists.size(); ++i) {
        const auto &p = a.assists[i], &q = b.assists[i];
        if (p.anchor[0] != q.anchor[0] || p.anchor[1] != q.anchor[1] || p.shift[0] != q.shift[0] || p.shift[1] != q.shift[1] ||
            p.radius != q.radius)
            return false;
    }
    return true;
}

}  // namespace nuvra::video::pipeline::edit_chain
