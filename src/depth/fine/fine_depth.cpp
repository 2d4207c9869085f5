#include "depth/fine/fine_depth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/float16.h"

namespace nuvra::depth::fine {
namespace {

constexpr std::uint32_t kWorkingCells = 256;
constexpr std::uint32_t kLargestImageSide = 2048;
constexpr float kSmallestScale = 1.0f / 8388608.0f;  // 2^-23

std::size_t at(std::uint32_t row, std::uint32_t column, std::uint32_t width) {
    return std::size_t{row} * width + column;
}

std::uint32_t box_radius(double sigma) {
    return static_cast<std::uint32_t>(std::max(0.0, std::round(std::sqrt(sigma * sigma + 1.0) - 0.5)));
}

// The value a cell shows: the blended tiles where any covered it, else the base.
double cell_value(const FineDepthGrids& g, std::size_t i) {
    return g.weight_sum[i] > 1e-9f ? static_cast<double>(g.value_sum[i]) / g.weight_sum[i] : g.base[i];
}

std::vector<double> cell_values(const FineDepthGrids& g) {
    std::vector<double> values(g.base.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = cell_value(g, i);
    return values;
}

struct Normalisation {
    float offset = 0, scale = kSmallestScale;
};

template <class Values>
Normalisation normalisation_of(const Values& values, const std::optional<ValueRange>& range) {
    if (range) return {range->low, std::max(range->high - range->low, kSmallestScale)};
    float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
    for (const auto v : values) {
        const float f = static_cast<float>(v);
        if (!std::isfinite(f)) continue;
        low = std::min(low, f);
        high = std::max(high, f);
    }
    if (!std::isfinite(low)) return {std::numeric_limits<float>::max(), kSmallestScale};
    return {low, std::max(high - low, kSmallestScale)};
}

float unit_value(float v, const Normalisation& n) {
    const float t = (v - n.offset) / n.scale;
    return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

std::uint8_t to_byte(float v, const Normalisation& n) {
    return static_cast<std::uint8_t>(std::round(unit_value(v, n) * 255.0f));
}

// The raised-cosine ramp of a tile edge that lies inside the picture.
double edge_factor(std::uint32_t index, std::uint32_t n, std::uint32_t ramp, bool fade_start, bool fade_end) {
    double factor = 1.0;
    const auto ramp_at = [&](std::uint32_t k) { return 0.5 - 0.5 * std::cos((k + 0.5) * std::numbers::pi / ramp); };
    if (fade_start && index < ramp) factor = ramp_at(index);
    if (fade_end && n - 1 - index < ramp) factor *= ramp_at(n - 1 - index);
    return factor;
}

// The slope of Y against X, fitted with weights that shrink for outliers.
double robust_slope(std::span<const double> x, std::span<const double> y) {
    double a = 1.0;
    std::vector<double> weights(x.size(), 1.0), residuals(x.size());
    for (int round = 0; round < 5; ++round) {
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double w = weights[i];
            sw += w, sx += w * x[i], sy += w * y[i], sxx += w * x[i] * x[i], sxy += w * x[i] * y[i];
        }
        const double det = sw * sxx - sx * sx;
        if (std::abs(det) < 1e-18 || sw <= 0) break;
        a = (sxy * sw - sx * sy) / det;
        const double b = (sy - sx * a) / sw;
        for (std::size_t i = 0; i < x.size(); ++i) residuals[i] = std::abs(y[i] - a * x[i] - b);
        std::vector<double> sorted = residuals;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double scale = (sorted[sorted.size() / 2] * 1.4826 + 1e-12) * 1.5;
        for (std::size_t i = 0; i < x.size(); ++i) weights[i] = 1.0 / std::max(residuals[i] / scale, 1.0);
    }
    return a;
}

std::vector<double> blur_both(std::span<const double> values, std::uint32_t m, std::uint32_t radius) {
    const auto rows = box_blur_axis(values, m, m, radius, true);
    return box_blur_axis(rows, m, m, radius, false);
}

}  // namespace

std::vector<std::uint32_t> fine_tile_starts(std::uint32_t tile, std::uint32_t step, std::uint32_t total) {
    if (tile >= total) return {0};
    step = std::max(step, 1u);
    const auto n = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::ceil(static_cast<float>(total - tile) / (0.75f * static_cast<float>(tile)))));
    const std::uint64_t span = (total - tile) / step;
    std::vector<std::uint32_t> starts;
    for (std::uint32_t i = 0; i <= n; ++i) starts.push_back(static_cast<std::uint32_t>(step * (span * i / n)));
    return starts;
}

FineDepthGrids make_fine_grids(std::span<const float> base, std::uint32_t size, std::uint32_t width, std::uint32_t height,
                               std::uint32_t cell) {
    FineDepthGrids g;
    g.cell = std::max(cell, 1u);
    g.picture_w = width, g.picture_h = height;
    g.grid_w = std::max(1u, (width + g.cell - 1) / g.cell);
    g.grid_h = std::max(1u, (height + g.cell - 1) / g.cell);
    const std::size_t cells = std::size_t{g.grid_w} * g.grid_h;
    if (size > 0 && base.size() >= std::size_t{size} * size) {
        const auto resampled = resample_grid_f32(base.first(std::size_t{size} * size), size, size, g.grid_w, g.grid_h);
        g.base.assign(resampled.begin(), resampled.end());
        g.base_resolution_x = static_cast<double>(g.grid_w) / size;
        g.base_resolution_y = static_cast<double>(g.grid_h) / size;
    } else {
        g.base.assign(cells, 0.0f);
    }
    g.value_sum.assign(cells, 0.0f);
    g.weight_sum.assign(cells, 0.0f);
    return g;
}

void merge_fine_tile(FineDepthGrids& g, const TileRect& tile, std::span<const float> tile_output, std::uint32_t size) {
    if (size == 0 || tile_output.size() < std::size_t{size} * size) return;
    const std::uint32_t row0 = tile.y / g.cell, col0 = tile.x / g.cell;
    const std::int64_t room_x = std::int64_t{g.grid_w} - col0, room_y = std::int64_t{g.grid_h} - row0;
    const auto n = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::min({std::int64_t{tile.edge / g.cell}, room_x, room_y})));
    if (n <= 1) return;

    const std::vector<double> t = resample_grid_f32(tile_output.first(std::size_t{size} * size), size, size, n, n);
    std::vector<double> p(std::size_t{n} * n);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j) p[at(i, j, n)] = g.base[at(row0 + i, col0 + j, g.grid_w)];

    const std::uint32_t m = std::min(n, kWorkingCells);
    const GridRect whole{0, 0, m, m};
    const std::vector<double> y = resample_area(p, n, n, m, m, whole);
    const std::vector<double> x0 = resample_area(t, n, n, m, m, whole);
    const double shrink = static_cast<double>(m) / n;
    const std::vector<double> x = smooth_grid(x0, m, m, 0.6 * g.grid_w / size * shrink, 0.6 * g.grid_h / size * shrink);

    const double a = robust_slope(x, y);
    double mean_x = 0;
    for (const double v : x) mean_x += v;
    mean_x /= static_cast<double>(x.size());
    double variance = 0;
    for (const double v : x) variance += (v - mean_x) * (v - mean_x);
    variance /= static_cast<double>(x.size());
    const double eps = 0.05 * variance + 1e-12;
    const double prior = a * eps;

    const double rho = std::max(m / 16.0, 1.0);
    const auto radius = static_cast<std::uint32_t>(std::floor(3.0 * rho)) / 2;
    std::vector<double> xx(x.size()), xy(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) xx[i] = x[i] * x[i], xy[i] = x[i] * y[i];
    const auto mu_x = blur_both(x, m, radius), mu_y = blur_both(y, m, radius);
    const auto mu_xx = blur_both(xx, m, radius), mu_xy = blur_both(xy, m, radius);
    std::vector<double> gain(x.size()), shift(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        gain[i] = (mu_xy[i] - mu_x[i] * mu_y[i] + prior) / (std::max(mu_xx[i] - mu_x[i] * mu_x[i], 0.0) + eps);
        shift[i] = mu_y[i] - gain[i] * mu_x[i];
    }
    const auto big_gain = resample_grid(smooth_grid(gain, m, m, rho, rho), m, m, n, n);
    const auto big_shift = resample_grid(smooth_grid(shift, m, m, rho, rho), m, m, n, n);

    const std::uint32_t ramp = std::max(1u, static_cast<std::uint32_t>(std::floor(n * 0.125)));
    const bool fade_top = tile.y != 0, fade_left = tile.x != 0;
    const bool fade_bottom = std::uint64_t{tile.y} + tile.edge < g.picture_h;
    const bool fade_right = std::uint64_t{tile.x} + tile.edge < g.picture_w;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double row_factor = edge_factor(i, n, ramp, fade_top, fade_bottom);
        for (std::uint32_t j = 0; j < n; ++j) {
            const double w = row_factor * edge_factor(j, n, ramp, fade_left, fade_right);
            if (w <= 0) continue;
            const std::size_t k = at(i, j, n), cell = at(row0 + i, col0 + j, g.grid_w);
            g.value_sum[cell] += static_cast<float>(w * (big_gain[k] * t[k] + big_shift[k]));
            g.weight_sum[cell] += static_cast<float>(w);
        }
    }
}

void fine_depth_pass(const std::optional<ValueRange>& range, const TileRect& tile, std::optional<FineDepthImage>& image,
                     const FineDepthGrids& g) {
    if (image && range) {
        FineDepthImage& im = *image;
        const std::uint64_t cell_x0 = std::min<std::uint64_t>(g.grid_w, tile.x / g.cell);
        const std::uint64_t cell_y0 = std::min<std::uint64_t>(g.grid_h, tile.y / g.cell);
        const std::uint64_t cell_x1 = std::min<std::uint64_t>(g.grid_w, (std::uint64_t{tile.x} + tile.edge + g.cell - 1) / g.cell);
        const std::uint64_t cell_y1 = std::min<std::uint64_t>(g.grid_h, (std::uint64_t{tile.y} + tile.edge + g.cell - 1) / g.cell);
        const GridRect rect{static_cast<std::uint32_t>(cell_x0 * im.width / g.grid_w),
                            static_cast<std::uint32_t>(cell_y0 * im.height / g.grid_h),
                            static_cast<std::uint32_t>((im.width * cell_x1 + g.grid_w - 1) / g.grid_w),
                            static_cast<std::uint32_t>((im.height * cell_y1 + g.grid_h - 1) / g.grid_h)};
        if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
        const auto values = resample_fine_grids(g, im.width, im.height, rect);
        const Normalisation n{im.offset, im.scale};
        const std::uint32_t w = rect.x1 - rect.x0;
        for (std::uint32_t r = rect.y0; r < rect.y1; ++r)
            for (std::uint32_t c = rect.x0; c < rect.x1; ++c)
                im.bytes[at(r, c, im.width)] = to_byte(values[at(r - rect.y0, c - rect.x0, w)], n);
        return;
    }
    std::uint32_t width = g.grid_w, height = g.grid_h;
    const std::uint32_t longer = std::max(width, height);
    if (longer > kLargestImageSide) {
        const auto fit = [&](std::uint32_t side) {
            const std::uint64_t scaled = (std::uint64_t{side} * kLargestImageSide + longer - 1) / longer;
            return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::min<std::uint64_t>(kLargestImageSide, scaled)));
        };
        width = fit(width), height = fit(height);
    }
    const auto values = resample_fine_grids(g, width, height, {0, 0, width, height});
    const Normalisation n = normalisation_of(values, range);
    FineDepthImage made{.width = width, .height = height, .offset = n.offset, .scale = n.scale};
    made.bytes.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) made.bytes[i] = to_byte(values[i], n);
    image = std::move(made);
}

HalfImage fine_depth_half_image(const FineDepthGrids& g, const std::optional<ValueRange>& range) {
    HalfImage half{.width = g.grid_w, .height = g.grid_h};
    if (g.base.empty()) return half;
    const std::vector<double> values = cell_values(g);
    const Normalisation n = normalisation_of(values, range);
    half.values.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) half.values[i] = float_to_half(unit_value(static_cast<float>(values[i]), n));
    return half;
}

std::vector<double> resample_grid(std::span<const double> v, std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w,
                                  std::uint32_t dst_h) {
    dst_w = std::max(dst_w, 1u), dst_h = std::max(dst_h, 1u);
    std::vector<double> out(std::size_t{dst_w} * dst_h);
    if (src_w == 0 || src_h == 0 || v.size() < std::size_t{src_w} * src_h) return out;
    struct Tap {
        std::uint32_t i0, i1;
        double f;
    };
    const auto taps = [](std::uint32_t src, std::uint32_t dst) {
        std::vector<Tap> t(dst);
        for (std::uint32_t i = 0; i < dst; ++i) {
            const double s = std::clamp((i + 0.5) * src / dst - 0.5, 0.0, static_cast<double>(src - 1));
            const auto i0 = static_cast<std::uint32_t>(std::floor(s));
            t[i] = {i0, std::min(i0 + 1, src - 1), s - i0};
        }
        return t;
    };
    const auto xs = taps(src_w, dst_w), ys = taps(src_h, dst_h);
    for (std::uint32_t r = 0; r < dst_h; ++r) {
        const Tap& ty = ys[r];
        for (std::uint32_t c = 0; c < dst_w; ++c) {
            const Tap& tx = xs[c];
            const double top = v[at(ty.i0, tx.i1, src_w)] * tx.f + v[at(ty.i0, tx.i0, src_w)] * (1 - tx.f);
            const double bottom = v[at(ty.i1, tx.i1, src_w)] * tx.f + v[at(ty.i1, tx.i0, src_w)] * (1 - tx.f);
            out[at(r, c, dst_w)] = bottom * ty.f + top * (1 - ty.f);
        }
    }
    return out;
}

std::vector<double> resample_grid_f32(std::span<const float> values, std::uint32_t src_w, std::uint32_t src_h,
                                      std::uint32_t dst_w, std::uint32_t dst_h) {
    const std::vector<double> wide(values.begin(), values.end());
    return resample_grid(wide, src_w, src_h, dst_w, dst_h);
}

std::vector<std::vector<AreaTap>> area_weights(std::uint32_t src, std::uint32_t dst, std::uint32_t first, std::uint32_t last) {
    std::vector<std::vector<AreaTap>> taps;
    if (dst == 0) return taps;
    for (std::uint32_t k = first; k < last; ++k) {
        const double u = static_cast<double>(k) * src / dst, v = static_cast<double>(k + 1) * src / dst;
        std::vector<AreaTap> row;
        const auto end = std::min<std::uint64_t>(src, static_cast<std::uint64_t>(std::ceil(v)));
        for (auto j = static_cast<std::uint64_t>(std::floor(u)); j < end; ++j) {
            const double w = std::max(0.0, std::min(v, static_cast<double>(j + 1)) - std::max(u, static_cast<double>(j)));
            row.push_back({static_cast<std::uint32_t>(j), w});
        }
        taps.push_back(std::move(row));
    }
    return taps;
}

std::vector<double> resample_area(std::span<const double> values, std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w,
                                  std::uint32_t dst_h, GridRect rect) {
    rect.x1 = std::min(rect.x1, dst_w), rect.y1 = std::min(rect.y1, dst_h);
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1 || values.size() < std::size_t{src_w} * src_h) return {};
    const auto across = area_weights(src_w, dst_w, rect.x0, rect.x1);
    const auto down = area_weights(src_h, dst_h, rect.y0, rect.y1);
    std::uint32_t first_row = src_h, last_row = 0;
    for (const auto& taps : down)
        for (const AreaTap& t : taps) first_row = std::min(first_row, t.index), last_row = std::max(last_row, t.index);
    const std::uint32_t out_w = rect.x1 - rect.x0, out_h = rect.y1 - rect.y0;
    if (first_row > last_row) return std::vector<double>(std::size_t{out_w} * out_h, 0.0);
    std::vector<double> rows(std::size_t{last_row - first_row + 1} * out_w);
    for (std::uint32_t r = first_row; r <= last_row; ++r)
        for (std::uint32_t c = 0; c < out_w; ++c) {
            double sum = 0, weight = 0;
            for (const AreaTap& t : across[c]) sum += t.weight * values[at(r, t.index, src_w)], weight += t.weight;
            rows[at(r - first_row, c, out_w)] = weight > 0 ? sum / weight : 0.0;
        }
    std::vector<double> out(std::size_t{out_w} * out_h);
    for (std::uint32_t r = 0; r < out_h; ++r)
        for (std::uint32_t c = 0; c < out_w; ++c) {
            double sum = 0, weight = 0;
            for (const AreaTap& t : down[r]) sum += t.weight * rows[at(t.index - first_row, c, out_w)], weight += t.weight;
            out[at(r, c, out_w)] = weight > 0 ? sum / weight : 0.0;
        }
    return out;
}

std::vector<float> resample_fine_grids(const FineDepthGrids& grids, std::uint32_t dst_w, std::uint32_t dst_h, GridRect rect) {
    const auto values = resample_area(cell_values(grids), grids.grid_w, grids.grid_h, dst_w, dst_h, rect);
    return {values.begin(), values.end()};
}

std::vector<double> box_blur_axis(std::span<const double> values, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t radius, bool along_rows) {
    std::vector<double> out(values.begin(), values.end());
    if (radius == 0 || width == 0 || height == 0) return out;
    const std::uint32_t length = along_rows ? width : height, lines = along_rows ? height : width;
    const auto index = [&](std::uint32_t line, std::uint32_t k) {
        return along_rows ? at(line, k, width) : at(k, line, width);
    };
    const std::int64_t span = 2 * std::int64_t{length};
    const auto mirrored = [&](std::int64_t p) {
        std::int64_t q = p % span;
        if (q < 0) q += span;
        return static_cast<std::uint32_t>(q < length ? q : span - 1 - q);
    };
    const double count = 2.0 * radius + 1.0;
    for (std::uint32_t line = 0; line < lines; ++line) {
        double sum = 0;
        for (std::int64_t p = -std::int64_t{radius}; p <= radius; ++p) sum += values[index(line, mirrored(p))];
        for (std::uint32_t k = 0; k < length; ++k) {
            out[index(line, k)] = sum / count;
            sum += values[index(line, mirrored(std::int64_t{k} + radius + 1))];
            sum -= values[index(line, mirrored(std::int64_t{k} - radius))];
        }
    }
    return out;
}

std::vector<double> smooth_grid(std::span<const double> values, std::uint32_t width, std::uint32_t height, double sigma_x,
                                double sigma_y) {
    const std::uint32_t rx = box_radius(sigma_x), ry = box_radius(sigma_y);
    std::vector<double> out(values.begin(), values.end());
    for (int round = 0; round < 3; ++round) {
        out = box_blur_axis(out, width, height, rx, true);
        out = box_blur_axis(out, width, height, ry, false);
    }
    return out;
}

}  // namespace nuvra::depth::fine
