#include "detection/internal/anaglyph_windows.h"

#include <algorithm>
#include <cmath>

namespace nuvra::detection::internal {
namespace {

constexpr double window_area = static_cast<double>(window_cells * window_cells);
constexpr double texture_deviation = static_cast<double>(0.01f);
constexpr double confirm_deviation = static_cast<double>(0.007f);
constexpr double confirm_correlation = 0.5;

// Separable (1, 4, 6, 4, 1) / 16 blur; samples beyond an edge repeat the edge sample.
std::vector<float> blur(const std::vector<float>& values, std::uint32_t cols, std::uint32_t rows) {
    constexpr float kernel[5] = {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f};
    const auto clamp_index = [](std::int64_t i, std::uint32_t n) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(n) - 1));
    };
    std::vector<float> across(values.size()), out(values.size());
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < cols; ++x) {
            float sum = 0;
            for (int k = -2; k <= 2; ++k) sum += kernel[k + 2] * values[static_cast<std::size_t>(y) * cols + clamp_index(x + k, cols)];
            across[static_cast<std::size_t>(y) * cols + x] = sum;
        }
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < cols; ++x) {
            float sum = 0;
            for (int k = -2; k <= 2; ++k) sum += kernel[k + 2] * across[static_cast<std::size_t>(clamp_index(y + k, rows)) * cols + x];
            out[static_cast<std::size_t>(y) * cols + x] = sum;
        }
    return out;
}

// Sums of a rectified gradient pair over one window, for the pixel confirmation.
struct PairSums {
    double a = 0, b = 0, aa = 0, bb = 0, ab = 0;
};

double deviation(double sum, double sum_sq) { return std::sqrt(std::max(sum_sq - sum * sum / window_area, 0.0) / window_area); }

double abs_correlation(double sab, double sa, double sb, double scatter_a, double scatter_b) {
    return std::abs((sab - sa * sb / window_area) / std::sqrt(scatter_a * scatter_b + 1e-12));
}

PairSums rectified_sums(const ChannelGradients& first, const ChannelGradients& second, std::uint32_t wx,
                        std::uint32_t wy, std::int32_t shift, float polarity) {
    PairSums sums;
    for (std::uint32_t y = wy; y < wy + window_cells; ++y) {
        float a = 0, b = 0, aa = 0, bb = 0, ab = 0;  // one row in single precision
        for (std::uint32_t x = wx; x < wx + window_cells; ++x) {
            const float va = std::max(polarity * first.g(x, y), 0.0f);
            const float vb = std::max(polarity * second.g(static_cast<std::uint32_t>(static_cast<std::int64_t>(x) + shift), y), 0.0f);
            a += va;
            b += vb;
            aa += va * va;
            bb += vb * vb;
            ab += va * vb;
        }
        sums.a += a;
        sums.b += b;
        sums.aa += aa;
        sums.bb += bb;
        sums.ab += ab;
    }
    return sums;
}

bool polarity_confirms(const ChannelGradients& first, const ChannelGradients& second, const WindowLayout& layout,
                       std::uint32_t window, std::int32_t shift, float polarity) {
    for (std::int32_t tried = shift - 1; tried <= shift + 1; ++tried) {
        if (tried < -layout.margin || tried > layout.margin) continue;
        const PairSums s = rectified_sums(first, second, layout.window_x(window), layout.window_y(window), tried, polarity);
        if (deviation(s.a, s.aa) < confirm_deviation || deviation(s.b, s.bb) < confirm_deviation) continue;
        const double scatter_a = std::max(s.aa - s.a * s.a / window_area, 0.0);
        const double scatter_b = std::max(s.bb - s.b * s.b / window_area, 0.0);
        if (abs_correlation(s.ab, s.a, s.b, scatter_a, scatter_b) >= confirm_correlation) return true;
    }
    return false;
}

// Tile sums of |g_first(x, y)| × |g_second(x + shift, y)|, tiles row by row. The hot loop of the
// verification: plain pointers, one pass over the tiled area per shift.
std::vector<float> tile_products(const ChannelGradients& first, const ChannelGradients& second,
                                 const WindowLayout& layout, std::int32_t shift) {
    std::vector<float> tiles(static_cast<std::size_t>(layout.tile_cols) * layout.tile_rows);
    for (std::uint32_t j = 0; j < layout.tile_rows; ++j) {
        float* tile_row = &tiles[static_cast<std::size_t>(j) * layout.tile_cols];
        for (std::uint32_t y = layout.y0 + tile_cells * j; y < layout.y0 + tile_cells * (j + 1); ++y) {
            const float* a = first.magnitude.data() + static_cast<std::size_t>(y) * first.cols + layout.x0;
            const float* b = second.magnitude.data() + static_cast<std::ptrdiff_t>(y) * second.cols + layout.x0 + shift;
            for (std::uint32_t i = 0; i < layout.tile_cols; ++i, a += tile_cells, b += tile_cells) {
                float sum = 0;
                for (std::uint32_t x = 0; x < tile_cells; ++x) sum += a[x] * b[x];
                tile_row[i] += sum;
            }
        }
    }
    return tiles;
}

}  // namespace

WindowLayout make_window_layout(std::uint32_t cols, std::uint32_t rows, std::int32_t margin) {
    WindowLayout layout;
    layout.cols = cols;
    layout.rows = rows;
    layout.margin = margin;
    layout.tile_cols = (cols - 2 * static_cast<std::uint32_t>(margin)) / tile_cells;
    layout.tile_rows = rows / tile_cells;
    layout.x0 = (cols - tile_cells * layout.tile_cols) / 2;
    layout.y0 = (rows % tile_cells) / 2;
    return layout;
}

GradientStats ChannelGradients::window_gradient_stats(std::uint32_t x, std::uint32_t y) const {
    const std::size_t stride = cols + 1;
    const auto box = [&](const std::vector<double>& table) {
        const std::size_t x1 = x + window_cells, y1 = y + window_cells;
        return table[y1 * stride + x1] - table[y * stride + x1] - table[y1 * stride + x] + table[y * stride + x];
    };
    const double sum = box(integral);
    return {sum, std::max(box(integral_sq) - sum * sum / window_area, 0.0)};
}

bool ChannelGradients::is_textured(std::uint32_t x, std::uint32_t y) const {
    return std::sqrt(window_gradient_stats(x, y).scatter / window_area) >= texture_deviation;
}

ChannelGradients prepare_channel(const std::vector<float>& values, std::uint32_t cols, std::uint32_t rows) {
    const std::vector<float> blurred = blur(values, cols, rows);
    ChannelGradients c{cols, rows, std::vector<float>(values.size()), std::vector<float>(values.size()), {}, {}};
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 1; x + 1 < cols; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * cols + x;
            c.gradient[i] = blurred[i + 1] - blurred[i - 1];
            c.magnitude[i] = std::abs(c.gradient[i]);
        }
    const std::size_t stride = cols + 1;
    c.integral.assign(stride * (rows + 1), 0.0);
    c.integral_sq.assign(stride * (rows + 1), 0.0);
    for (std::uint32_t y = 0; y < rows; ++y) {
        double row = 0, row_sq = 0;
        for (std::uint32_t x = 0; x < cols; ++x) {
            const double v = c.mag(x, y);
            row += v;
            row_sq += v * v;
            c.integral[(y + 1) * stride + x + 1] = c.integral[y * stride + x + 1] + row;
            c.integral_sq[(y + 1) * stride + x + 1] = c.integral_sq[y * stride + x + 1] + row_sq;
        }
    }
    return c;
}

std::vector<WindowMatch> scan_pair(const ChannelGradients& first, const ChannelGradients& second,
                                   const WindowLayout& layout) {
    const std::uint32_t n = layout.window_count();
    const std::size_t shifts = static_cast<std::size_t>(2 * layout.margin + 1);
    std::vector<float> correlation(n * shifts);  // window-major
    for (std::int32_t s = -layout.margin; s <= layout.margin; ++s) {
        const std::vector<float> tiles = tile_products(first, second, layout, s);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t i = layout.window_column(k), j = k / (layout.tile_cols - 1);
            const auto tile = [&](std::uint32_t ti, std::uint32_t tj) {
                return static_cast<double>(tiles[static_cast<std::size_t>(tj) * layout.tile_cols + ti]);
            };
            const double sab = tile(i, j) + tile(i + 1, j) + tile(i, j + 1) + tile(i + 1, j + 1);
            const std::uint32_t wx = layout.window_x(k), wy = layout.window_y(k);
            const GradientStats a = first.window_gradient_stats(wx, wy);
            const GradientStats b = second.window_gradient_stats(static_cast<std::uint32_t>(static_cast<std::int64_t>(wx) + s), wy);
            correlation[k * shifts + static_cast<std::size_t>(s + layout.margin)] =
                static_cast<float>(abs_correlation(sab, a.sum, b.sum, a.scatter, b.scatter));
        }
    }
    std::vector<WindowMatch> matches(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const float* c = &correlation[k * shifts];
        WindowMatch& m = matches[k];
        std::size_t best = 0;
        for (std::size_t i = 1; i < shifts; ++i)
            if (c[i] > c[best]) best = i;  // the first (most negative) shift on equal values
        m.best = c[best];
        m.shift = static_cast<std::int32_t>(best) - layout.margin;
        m.zero = c[static_cast<std::size_t>(layout.margin)];
        for (std::size_t i = 0; i < shifts; ++i)
            if (std::abs(static_cast<std::int32_t>(i) - layout.margin - m.shift) > 2) m.second = std::max(m.second, c[i]);
    }
    return matches;
}

bool confirm_window_shift(const ChannelGradients& first, const ChannelGradients& second,
                          const WindowLayout& layout, std::uint32_t window, std::int32_t shift) {
    return polarity_confirms(first, second, layout, window, shift, 1.0f) &&
           polarity_confirms(first, second, layout, window, shift, -1.0f);
}

}  // namespace nuvra::detection::internal
