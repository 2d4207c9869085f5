#include "video/pipeline/refine/cpu_reference.h"

#include <functional>

#include "video/pipeline/refine/internal/edge_width.h"
#include "video/pipeline/refine/internal/motion.h"

namespace nuvra::video::pipeline::refine::test {
namespace {

float nearest(float v) { return std::floor(v + 0.5f); }

template <class F>
Img make(int w, int h, F texel, Store store = Store::Half) {
    Img out(w, h, store);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.set(x, y, texel(x, y));
    return out;
}

Img gauss_img(const Img& in, float radius, bool vertical) {
    return make(in.w, in.h, [&](int x, int y) { return gauss_axis(in, x, y, radius, vertical); });
}

// The extreme of channel c over the ellipse of a (rounded, capped) radius and the stage's rows.
struct Ellipse {
    float aspect;
    int rows;
    int widest;  // F + 2
    float extreme(const Img& t, int c, int x, int y, float radius, bool is_max) const {
        const int f = std::clamp(int(nearest(radius)), 0, widest);
        return ellipse_extreme(t, c, x, y, f, aspect, rows, is_max);
    }
};

float match_cost(const Img& cur, const Img& prev, int x, int y, int fx, int fy) {
    float cost = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) cost += std::abs(cur.r(x + dx, y + dy) - prev.r(x + dx + fx, y + dy + fy));
    return cost;
}

Img flow_search(const Img& cur, const Img& prev, const Img* coarse, float radius, int w, int h) {
    return make(w, h, [&](int x, int y) -> V4 {
        int sx = 0, sy = 0;
        if (coarse) {
            const V4 f = coarse->at(x / 2, y / 2);
            sx = int(nearest(2 * f[0])), sy = int(nearest(2 * f[1]));
        }
        int bx = sx, by = sy;
        float best = match_cost(cur, prev, x, y, sx, sy);
        const int r = int(radius);
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const float c = match_cost(cur, prev, x, y, sx + dx, sy + dy);
                if (c < best) best = c, bx = sx + dx, by = sy + dy;
            }
        return {float(bx), float(by), best, 1};
    });
}

float median9(std::array<float, 9> v) {
    std::sort(v.begin(), v.end());
    return v[4];
}

}  // namespace

Img ref_resample(const Img& source, int width, int height, V4 m) {
    const float sx = float(source.w) / float(width), sy = float(source.h) / float(height);
    return make(width, height, [&](int x, int y) {
        const V4 v = sample_bilinear(source, (float(x) + 0.5f) * sx, (float(y) + 0.5f) * sy);
        return V4{v[0] * m[0], v[1] * m[1], v[2] * m[2], v[3] * m[3]};
    });
}

MotionRef make_motion_ref(int width, int height) {
    MotionRef m;
    for (const Size2 level : motion_level_sizes(std::uint32_t(width), std::uint32_t(height))) {
        const int w = int(std::max(level.width, 1u)), h = int(std::max(level.height, 1u));
        m.current.emplace_back(w, h), m.previous.emplace_back(w, h), m.flow.emplace_back(w, h);
    }
    m.flow_full = Img(width, height), m.gated = Img(width, height);
    return m;
}

void ref_motion_frame(MotionRef& m, const Img& guide, bool have_previous) {
    const std::size_t levels = m.current.size();
    m.previous = m.current;
    m.current[0] = make(m.current[0].w, m.current[0].h, [&](int x, int y) { return V4{luma_at(guide, x, y), 0, 0, 1}; });
    for (std::size_t i = 1; i < levels; ++i)
        m.current[i] = make(m.current[i].w, m.current[i].h, [&](int x, int y) { return V4{down2_at(m.current[i - 1], x, y)[0], 0, 0, 1}; });
    if (!have_previous) return;
    const std::size_t last = levels - 1;
    m.flow[last] = flow_search(m.current[last], m.previous[last], nullptr, 3, m.flow[last].w, m.flow[last].h);
    for (std::size_t i = last; i-- > 0;) {
        Img found = flow_search(m.current[i], m.previous[i], &m.flow[i + 1], 1, m.current[i].w, m.current[i].h);
        (i == 0 ? m.flow_full : m.flow[i]) = std::move(found);
    }
    m.flow[0] = make(m.flow_full.w, m.flow_full.h, [&](int x, int y) {
        std::array<float, 9> xs{}, ys{};
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx, ++n) xs[n] = m.flow_full.at(x + dx, y + dy)[0], ys[n] = m.flow_full.at(x + dx, y + dy)[1];
        return V4{median9(xs), median9(ys), m.flow_full.at(x, y)[2], 1};
    });
    m.gated = make(m.flow[0].w, m.flow[0].h, [&](int x, int y) {
        const V4 f = m.flow[0].at(x, y);
        const float change = std::abs(m.current[0].r(x, y) - m.previous[0].r(x + int(nearest(f[0])), y + int(nearest(f[1]))));
        const float trust = std::clamp((0.0196f - change) / std::max(0.0196f - 0.0131f, 1e-6f), 0.0f, 1.0f);
        const float k = mixf(0.5f, 1.0f, trust);
        return V4{f[0] * k, f[1] * k, trust, 1};
    });
}

EdgeWidthRef ref_edge_width(const Img& guide, const Img& depth, float r, float a, float dt, float reset, const Img* held,
                            const Img* flow) {
    const auto blocks = edge_width_blocks(r, a, dt, reset);
    const int w = depth.w, h = depth.h, qw = (w + 3) / 4, qh = (h + 3) / 4;
    Img A = make(w, h, [&](int x, int y) { return line_tensor_at(guide, x, y); });
    Img B = gauss_img(A, blocks[1][0], blocks[1][1] > 0.5f);
    A = gauss_img(B, blocks[2][0], blocks[2][1] > 0.5f);
    B = make(w, h, [&](int x, int y) {
        const float gx = 0.5f * (depth.r(x + 1, y) - depth.r(x - 1, y)), gy = 0.5f * (depth.r(x, y + 1) - depth.r(x, y - 1));
        const float e = std::clamp((std::hypot(gx, gy) - blocks[3][2]) * blocks[3][3], 0.0f, 1.0f);
        const float l = line_presence(A.at(x, y), blocks[3][3]);
        return V4{e, l, e * l, 1};
    });
    Img QA = make(qw, qh, [&](int x, int y) {
        V4 m{-3e38f, -3e38f, -3e38f, -3e38f};
        for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx) {
                const V4 v = B.at(4 * x + dx, 4 * y + dy);
                for (int c = 0; c < 4; ++c) m[c] = std::max(m[c], v[c]);
            }
        return m;
    });
    Img QB = make(qw, qh, [&](int x, int y) {
        const float rx = std::max(blocks[4][0] * 0.25f, 0.0f), ry = rx * blocks[4][1];
        const int kx = std::min(int(std::ceil(rx)), 8), ky = std::min(int(std::ceil(ry)), 8);
        V4 m = QA.at(x, y);
        for (int dy = -ky; dy <= ky; ++dy)
            for (int dx = -kx; dx <= kx; ++dx) {
                const float ex = rx > 0 ? float(dx) / rx : float(dx != 0) * 2.0f;
                const float ey = ry > 0 ? float(dy) / ry : float(dy != 0) * 2.0f;
                if (ex * ex + ey * ey > 1.0f) continue;
                const V4 v = QA.at(x + dx, y + dy);
                for (int c = 0; c < 4; ++c) m[c] = std::max(m[c], v[c]);
            }
        return m;
    });
    QA = make(qw, qh, [&](int x, int y) {
        const V4 now = QB.at(x, y);
        if (blocks[5][2] >= 0.5f || !held) return now;
        int qx = x, qy = y;
        if (flow) {
            const V4 f = flow->at(4 * x, 4 * y);
            qx += int(nearest(0.25f * f[0])), qy += int(nearest(0.25f * f[1]));
        }
        return lerp(held->at(qx, qy), now, std::clamp(blocks[5][0], 0.0f, 1.0f));
    });
    QB = gauss_img(QA, blocks[6][0], blocks[6][1] > 0.5f);
    return {gauss_img(QB, blocks[7][0], blocks[7][1] > 0.5f), QA};
}

Img ref_edge_inset(const Img& M, const Img& guide, const EdgeInsetSettings& settings, float a) {
    const int w = M.w, h = M.h, qw = (w + 3) / 4, qh = (h + 3) / 4;
    const EdgeInsetSizes z = edge_inset_sizes(std::uint32_t(w), std::uint32_t(h), a, settings);
    const auto block = edge_inset_block(z, 0, settings, 2.0f, a, z.table_levels);
    const float r = z.radius;
    const Ellipse e{a, int(z.rows), int(z.widest) + 2};
    Img A = make(w, h, [&](int x, int y) { return line_tensor_at(guide, x, y); });
    Img B = gauss_img(A, block[3], false);
    A = gauss_img(B, block[3], true);
    B = make(w, h, [&](int x, int y) {
        const float d = e.extreme(M, 0, x, y, r, true) - M.r(x, y);
        const float l = line_presence(A.at(x, y), block[10]);
        return V4{l * stepf(block[2], d), d, l, 1};
    });
    A = make(w, h, [&](int x, int y) { const V4 b = B.at(x, y); return V4{e.extreme(B, 0, x, y, 2 * r, true), b[1], b[2], 1}; });
    B = gauss_img(A, block[5] * r, false);
    const Img G = gauss_img(B, block[6] * r * a, true);
    std::optional<Img> contrast;
    if (settings.edge_contrast > 0) {
        const Img CA = make(qw, qh, [&](int x, int y) {
            float hi = -3e38f, lo = 3e38f, gate = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx) {
                    const float d = M.r(4 * x + dx, 4 * y + dy);
                    hi = std::max(hi, d), lo = std::min(lo, d), gate += G.r(4 * x + dx, 4 * y + dy);
                }
            return V4{hi, lo, gate / 16.0f, 1};
        });
        const float reach = r * 0.25f * settings.edge_contrast_reach;
        const Img CB = make(qw, qh, [&](int x, int y) {
            const float hi = e.extreme(CA, 0, x, y, reach, true), lo = e.extreme(CA, 1, x, y, reach, false);
            return V4{hi, lo, (hi - lo) * (1 - CA.at(x, y)[2]), 1};
        });
        contrast = gauss_img(gauss_img(CB, block[11], false), block[12], true);
    }
    const Img E = make(w, h, [&](int x, int y) {
        const float eroded = e.extreme(M, 0, x, y, r, false);
        return V4{mixf(eroded, M.r(x, y), std::clamp(G.r(x, y), 0.0f, 1.0f)), eroded, 0, 1};
    });
    const Img N = make(w, h, [&](int x, int y) { return V4{e.extreme(M, 0, x, y, r, false), 0, 0, 1}; });
    const Img O = make(w, h, [&](int x, int y) {
        const float opened = e.extreme(N, 0, x, y, r, true);
        return V4{opened, M.r(x, y) - opened, E.r(x, y), 1};
    });
    A = make(w, h, [&](int x, int y) {
        const float gated = e.extreme(E, 0, x, y, r, true);
        return V4{std::clamp(M.r(x, y) - gated, 0.0f, 1.0f), std::max(O.at(x, y)[1], 0.0f), 0, 1};
    });
    B = make(w, h, [&](int x, int y) {
        const float plain = e.extreme(A, 1, x, y, 0.5f * r, true), gated = e.extreme(A, 0, x, y, 0.5f * r, false);
        return V4{A.r(x, y) > block[2] && plain > block[2] ? 1.0f : 0.0f, plain, gated, 1};
    });
    A = make(w, h, [&](int x, int y) {
        const int k = int(nearest(0.5f * r));
        float m = B.r(x, y);
        for (int dx = -k; dx <= k; ++dx) m = std::max(m, B.r(x + dx, y));
        return V4{m, B.at(x, y)[1], B.at(x, y)[2], 1};
    });
    std::vector<float> sums(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        float s = 0;
        for (int x = 0; x < w; ++x) s += M.r(x, y), sums[std::size_t(y) * w + x] = s;
    }
    B = make(w, h, [&](int x, int y) {
        const int k = int(nearest(r)), x0 = std::max(x - k, 0), x1 = std::min(x + k, w - 1);
        const float total = sums[std::size_t(y) * w + x1] - (x0 > 0 ? sums[std::size_t(y) * w + x0 - 1] : 0.0f);
        const float amount = A.r(x, y) * std::clamp(settings.edge_inset / 0.25f, 0.0f, 1.0f);
        return V4{amount, E.r(x, y), total / float(x1 - x0 + 1), 1};
    });
    A = make(w, h, [&](int x, int y) { const V4 b = B.at(x, y); return V4{e.extreme(B, 0, x, y, 0.5f * r, true), b[1], b[2], 1}; });
    B = make(w, h, [&](int x, int y) { const V4 v = A.at(x, y); return V4{e.extreme(A, 0, x, y, 0.5f * r, true), v[1], v[2], 1}; });
    return make(w, h, [&](int x, int y) {
        const float depth = M.r(x, y);
        const float closed = std::clamp(e.extreme(B, 0, x, y, 0.5f * r, false), 0.0f, 1.0f);
        float result = mixf(depth, std::min(depth, B.at(x, y)[1]), closed);
        if (contrast) {
            const V4 c = contrast->at(int((float(x) + 0.5f) * float(qw) / float(w)), int((float(y) + 0.5f) * float(qh) / float(h)));
            result += settings.edge_contrast * c[2] * (depth - 0.5f * (c[0] + c[1]));
        }
        result = std::clamp(result, 0.0f, 1.0f);
        return V4{result, result, result, 1};
    });
}

namespace {

Img run_fine_entry(const PlanStep& s, const std::array<const Img*, 4>& in, const Img& shape, std::uint32_t tiles_x,
                   std::uint32_t tiles_y) {
    const auto P = [&](int i) { return s.params[std::size_t(i)]; };
    const std::string_view e = s.entry;
    const Img& i0 = *in[0];
    const int w = shape.w, h = shape.h;
    if (e == "minmax" || e == "maxmin") {
        const int k = std::clamp(int(nearest(P(0))), 0, 8);
        return make(w, h, [&](int x, int y) {
            float lo = e == "minmax" ? 3e38f : -3e38f, hi = e == "minmax" ? -3e38f : 3e38f;
            for (int dy = -k; dy <= k; ++dy)
                for (int dx = -k; dx <= k; ++dx) {
                    const V4 v = i0.at(x + dx, y + dy);
                    if (e == "minmax") lo = std::min(lo, v[0]), hi = std::max(hi, v[0]);
                    else lo = std::max(lo, v[0]), hi = std::min(hi, v[1]);
                }
            return V4{lo, hi, 0, 1};
        });
    }
    if (e == "ridge")
        return make(w, h, [&](int x, int y) {
            const float d = i0.r(x, y);
            const V4 sh = in[1]->at(x, y);
            const float top = std::max(d - sh[0], 0.0f), black = std::max(sh[1] - d, 0.0f);
            return V4{smoothstepf(P(0), P(1), std::max(top, black)), top, black, 1};
        });
    if (e == "periodic") {
        Img out = shape;
        const int tile = int(P(0)), step = int(P(1)), lag_min = int(P(2)), lag_max = int(P(3)), cell = std::max(int(P(5)), 1);
        for (std::uint32_t ty = 0; ty < tiles_y; ++ty)
            for (std::uint32_t tx = 0; tx < tiles_x; ++tx) {
                const int ox = int(tx) * step, oy = int(ty) * step;
                auto v = [&](int cx, int cy) { return i0.r((ox + cx) * cell, (oy + cy) * cell); };
                double sum = 0, ridged = 0;
                for (int cy = 0; cy < tile; ++cy)
                    for (int cx = 0; cx < tile; ++cx) sum += v(cx, cy), ridged += v(cx, cy) > 0.5f ? 1 : 0;
                const float mean = float(sum / (tile * tile));
                double var = 0;
                for (int cy = 0; cy < tile; ++cy)
                    for (int cx = 0; cx < tile; ++cx) var += double(v(cx, cy) - mean) * (v(cx, cy) - mean);
                const float variance = float(var / (tile * tile));
                float best = 0, best_lag = 0;
                for (int lag = lag_min; lag <= lag_max && variance > 1e-8f; ++lag)
                    for (int axis = 0; axis < 2; ++axis) {
                        const int sx = axis == 0 ? lag : 0, sy = axis == 1 ? lag : 0;
                        double cov = 0;
                        int n = 0;
                        for (int cy = 0; cy + sy < tile; ++cy)
                            for (int cx = 0; cx + sx < tile; ++cx, ++n) cov += double(v(cx, cy) - mean) * (v(cx + sx, cy + sy) - mean);
                        const float score = n > 0 ? float(cov / (n * double(variance))) : 0.0f;
                        if (score > best) best = score, best_lag = float(lag);
                    }
                const bool kept = best >= P(4) && float(ridged) >= P(6);
                out.set(int(tx), int(ty), {kept ? best : 0.0f, best_lag, float(ridged), 1});
            }
        return out;
    }
    if (e == "down2") return make(w, h, [&](int x, int y) { return down2_at(i0, x, y); });
    if (e == "gauss") return make(w, h, [&](int x, int y) { return gauss_axis(i0, x, y, P(0), P(1) > 0.5f); });
    if (e == "threshold") return make(w, h, [&](int x, int y) { return V4{i0.r(x, y) > P(0) ? 1.0f : 0.0f, 0, 0, 1}; });
    if (e == "tile_seed") {
        const Img& tiles = *in[1];
        const int tile = int(P(0)), stride = std::max(int(P(1)), 1);
        return make(w, h, [&](int x, int y) {
            float periodic = 0;
            const int fx = 2 * x, fy = 2 * y;
            const int x0 = std::max((fx - tile + stride) / stride, 0), y0 = std::max((fy - tile + stride) / stride, 0);
            const int x1 = std::min(fx / stride, tiles.w - 1), y1 = std::min(fy / stride, tiles.h - 1);
            for (int ty = y0; ty <= y1; ++ty)
                for (int tx = x0; tx <= x1; ++tx) periodic = std::max(periodic, tiles.px[std::size_t(ty) * tiles.w + tx][0]);
            float seed = periodic > 0 ? i0.r(x, y) : 0.0f;
            if (P(2) < 0.5f) seed = std::max(seed, 0.5f * in[2]->r(x, y));
            return V4{seed, 0, 0, 1};
        });
    }
    if (e == "pool_max") {
        const int block = std::max(int(P(0)), 1);
        return make(w, h, [&](int x, int y) {
            float m = 0;
            for (int dy = 0; dy < block; ++dy)
                for (int dx = 0; dx < block; ++dx) {
                    const int qx = x * block + dx, qy = y * block + dy;
                    if (qx < i0.w && qy < i0.h) m = std::max(m, i0.r(qx, qy));
                }
            return V4{m, 0, 0, 1};
        });
    }
    if (e == "spread") {
        const int reach = int(P(0));
        return make(w, h, [&](int x, int y) {
            float v = i0.r(x, y);
            if (v <= 0 && in[1]->r(x, y) > 0)
                for (int dy = -reach; dy <= reach; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx) {
                        const int qx = x + dx, qy = y + dy;
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                        const float d = float(std::max(std::abs(dx), std::abs(dy)));
                        v = std::max(v, i0.r(qx, qy) * (1.0f - d / float(reach + 1)));
                    }
            return V4{std::max(v, 0.0f), 0, 0, 1};
        });
    }
    if (e == "unpool_and") {
        const int block = std::max(int(P(0)), 1);
        return make(w, h, [&](int x, int y) { return V4{in[1]->r(x / block, y / block) > 0 ? i0.r(x, y) : 0.0f, 0, 0, 1}; });
    }
    if (e == "line_morph") {
        const int k = std::clamp(int(nearest(0.5f * P(1))), 1, 16);
        const bool dilate = P(0) > 0.5f, vertical = P(2) > 0.5f;
        return make(w, h, [&](int x, int y) {
            V4 m = i0.at(x, y);
            for (int i = -k; i <= k; ++i) {
                const V4 v = vertical ? i0.at(x, y + i) : i0.at(x + i, y);
                for (int c = 0; c < 4; ++c) m[c] = dilate ? std::max(m[c], v[c]) : std::min(m[c], v[c]);
            }
            return m;
        });
    }
    if (e == "blend") return make(w, h, [&](int x, int y) { return V4{mixf(i0.r(x, y), in[1]->r(x, y), P(0) * (1 - P(1))), 0, 0, 1}; });
    if (e == "mix_up")
        return make(w, h, [&](int x, int y) {
            const float hx = (float(x) + 0.5f) * float(in[1]->w) / float(w), hy = (float(y) + 0.5f) * float(in[1]->h) / float(h);
            const float smooth = sample_bilinear(*in[1], hx, hy)[0];
            const float mask = std::clamp(sample_bilinear(*in[2], hx, hy)[0], 0.0f, 1.0f);
            return V4{mixf(i0.r(x, y), smooth, mask), 0, 0, 1};
        });
    if (e == "thin_fade")
        return make(w, h, [&](int x, int y) {
            const float depth = i0.r(x, y);
            const V4 sh = in[1]->at(x, y);
            const float top = std::max(depth - sh[0], 0.0f), black = std::max(sh[1] - depth, 0.0f);
            float mask = smoothstepf(P(0), 2 * P(0), std::max(top, black));
            const float around = top >= black ? sh[0] : sh[1];
            if (P(1) < 0.5f) {
                int qx = x, qy = y;
                if (P(2) > 0.5f) qx += int(nearest(in[2]->at(x, y)[0])), qy += int(nearest(in[2]->at(x, y)[1]));
                mask = std::max(mask, 0.5f * in[3]->at(qx, qy)[1]);
            }
            return V4{mask, depth, around, 1};
        });
    // thin_join
    return make(w, h, [&](int x, int y) {
        const V4 thin = i0.at(x, y);
        const float mask = std::clamp(std::max(thin[0], std::min(in[1]->r(x, y), in[2]->r(x, y))), 0.0f, 1.0f);
        return V4{mixf(thin[1], thin[2], mask), mask, 0, 1};
    });
}

}  // namespace

Img ref_fine_structure(const Img& input, bool lattice, const Img* flow) {
    const int w = input.w, h = input.h;
    const FineStructureSizing z = fine_structure_sizing(std::uint32_t(w), std::uint32_t(h));
    const std::uint32_t cells_x = std::uint32_t(w) / z.cell, cells_y = std::uint32_t(h) / z.cell;
    const std::uint32_t tiles_x = cells_x >= z.tile ? (cells_x - z.tile) / z.tile_step + 1 : 0;
    const std::uint32_t tiles_y = cells_y >= z.tile ? (cells_y - z.tile) / z.tile_step + 1 : 0;
    const int hx = (w + 1) / 2, hy = (h + 1) / 2;
    const int bx = (hx + int(z.block) - 1) / int(z.block), by = (hy + int(z.block) - 1) / int(z.block);
    std::array<Img, 6> scratch;
    std::array<Img, 4> half;
    std::array<Img, 3> blocks;
    for (auto& s : scratch) s = Img(w, h);
    for (auto& s : half) s = Img(hx, hy);
    for (auto& s : blocks) s = Img(std::max(bx, 1), std::max(by, 1));
    Img tiles(int(std::max(tiles_x, 1u)), int(std::max(tiles_y, 1u)));
    Img mask(hx, hy), thin(w, h), flow_img = flow ? *flow : Img(w, h);
    auto slot = [&](TextureSlot s) -> Img& {
        switch (s.kind) {
            case SlotKind::Scratch: return scratch[s.index];
            case SlotKind::Half: return half[s.index];
            case SlotKind::Blocks: return blocks[s.index];
            case SlotKind::Tiles: return tiles;
            case SlotKind::Mask: return mask;
            case SlotKind::Flow: return flow_img;
            case SlotKind::Thin: return thin;
            case SlotKind::Input: break;
        }
        return const_cast<Img&>(input);
    };
    std::vector<PlanStep> steps;
    if (lattice) {
        for (const PlanStep& s : lattice_detection_plan(z)) steps.push_back(s);
        for (const PlanStep& s : lattice_flattening_plan(z)) steps.push_back(s);
    }
    for (const PlanStep& s : thin_lines_plan(z, lattice)) steps.push_back(s);
    const Img dummy;
    for (PlanStep s : steps) {
        if (s.entry == "thin_fade") s.params[1] = 1.0f, s.params[2] = flow ? 1.0f : 0.0f;
        if (s.entry == "tile_seed") s.params[2] = 1.0f;
        if (s.entry == "blend") s.params[1] = 1.0f;
        std::array<const Img*, 4> in{};
        for (std::size_t i = 0; i < 4; ++i) in[i] = s.inputs[i] ? &slot(*s.inputs[i]) : &dummy;
        Img& out = slot(s.output);
        out = run_fine_entry(s, in, out, tiles_x, tiles_y);
    }
    return make(w, h, [&](int x, int y) {
        const float d = std::clamp(scratch[4].r(x, y), 0.0f, 1.0f);
        return V4{d, d, d, 1};
    }, Store::Byte);
}

Img ref_edge_dilation(const Img& input, float r, std::uint32_t mode, float blur, float a, const EdgeDilationPlan& plan) {
    const int w = input.w, h = input.h;
    const bool wide = mode == 1 && plan.wide;
    Img dilated = make(w, h, [&](int x, int y) {
        const float here = input.r(x, y);
        float result = here;
        if (wide && r > 0) {
            const int rows = int(plan.widths_count) - 1;
            for (int dy = -rows; dy <= rows; ++dy) {
                const float hw = ellipse_half_width(r, a, std::abs(dy));
                const int yy = y + dy;
                if (hw < 0 || yy < 0 || yy >= h) continue;
                for (int xx = std::max(x - int(hw), 0); xx <= std::min(x + int(hw), w - 1); ++xx) result = std::max(result, input.r(xx, yy));
            }
        } else if (!wide && r > 0) {
            const float rx = r, ry = rx * a;
            const int kx = std::min(int(std::ceil(rx)), 8), ky = std::min(int(std::ceil(ry)), 8);
            for (int dy = -ky; dy <= ky; ++dy)
                for (int dx = -kx; dx <= kx; ++dx) {
                    const float ex = float(dx) / rx, ey = ry > 0 ? float(dy) / ry : float(dy != 0) * 2.0f;
                    const float reach = std::sqrt(ex * ex + ey * ey);
                    if (reach >= 1.0f) continue;
                    result = std::max(result, mixf(here, input.r(x + dx, y + dy), 1.0f - reach));
                }
        }
        return V4{result, result, result, result};
    }, Store::Float);
    const bool blurred = wide && blur * r > 0;
    if (blurred) dilated = make(w, h, [&](int x, int y) { const float v = gauss_axis(dilated, x, y, blur * r, false)[0]; return V4{v, v, v, v}; }, Store::Float);
    return make(w, h, [&](int x, int y) {
        const float d = wide ? gauss_axis(dilated, x, y, blurred ? a * blur * r : 0.0f, true)[0] : dilated.r(x, y);
        const float v = std::clamp(std::max(d, input.r(x, y)), 0.0f, 1.0f);
        return V4{v, v, v, 1};
    }, Store::Byte);
}

std::vector<std::uint32_t> ref_line_probe(const Img& picture, std::uint32_t rows, std::uint32_t columns, bool flag, std::int32_t value) {
    std::vector<std::uint32_t> words(2 * (rows + columns) + 1);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            const V4 v = picture.at(int(c), int(r));
            const float level = flag ? std::max({v[0], v[1], v[2]}) : v[0] * 0.2126f + v[1] * 0.7152f + v[2] * 0.0722f;
            const auto code = std::uint32_t(std::clamp(level, 0.0f, 1.0f) * 255.0f + 0.5f);
            const bool lit = std::int64_t(code) > 40 + std::int64_t(value);
            words[r] += lit, words[rows + c] += lit, words[rows + columns] += lit;
            words[rows + columns + 1 + r] += code, words[2 * rows + columns + 1 + c] += code;
        }
    return words;
}

}  // namespace nuvra::video::pipeline::refine::test
