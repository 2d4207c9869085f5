#include <algorithm>
#include <cmath>
#include <limits>

#include "input/lytro/lytro.h"

namespace nuvra::input::lytro {
namespace {

// floor(value) as a signed 32-bit integer, saturated; NaN gives 0.
std::int32_t floor_saturated(double value) {
    if (std::isnan(value)) return 0;
    const double floored = std::floor(value);
    if (floored >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (floored <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(floored);
}

bool is_odd(std::int64_t value) {
    return (value % 2) != 0;
}

}  // namespace

std::vector<LensValue> resample_lens_grid(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t out_w,
                                          std::uint32_t out_h, std::uint32_t cols, std::uint32_t rows,
                                          std::span<const LensValue> grid) {
    std::vector<LensValue> out(std::size_t{out_w} * out_h, LensValue{});
    if (cols == 0 || rows == 0 || grid.size() < std::size_t{cols} * rows) return out;
    const auto value = [&](std::int64_t row, std::int64_t column) -> const LensValue& {
        const std::int64_t r = std::clamp<std::int64_t>(row, 0, rows - 1);
        const std::int64_t c = std::clamp<std::int64_t>(column, 0, cols - 1);
        return grid[static_cast<std::size_t>(r * cols + c)];
    };
    const std::int64_t half = src_h / 2;
    for (std::uint32_t y = 0; y < out_h; ++y) {
        const double v = (y + 0.5) / out_h * src_h - 0.5;
        const std::int32_t r0 = floor_saturated(v);
        const auto fy = static_cast<float>(v - r0);
        const double s0 = is_odd(std::int64_t{r0} - half) ? 0.5 : 0.0;
        const double s1 = is_odd(std::int64_t{r0} + 1 - half) ? 0.5 : 0.0;
        for (std::uint32_t x = 0; x < out_w; ++x) {
            const double u = (x + 0.5) / out_w * src_w - 0.5;
            const std::int32_t c0 = floor_saturated(u - s0);
            const auto fx0 = static_cast<float>(u - s0 - c0);
            const std::int32_t c1 = floor_saturated(u - s1);
            const auto fx1 = static_cast<float>(u - s1 - c1);
            const LensValue& a = value(r0, c0);
            const LensValue& b = value(r0, std::int64_t{c0} + 1);
            const LensValue& c = value(std::int64_t{r0} + 1, c1);
            const LensValue& d = value(std::int64_t{r0} + 1, std::int64_t{c1} + 1);
            LensValue& result = out[std::size_t{y} * out_w + x];
            for (std::size_t k = 0; k < 3; ++k) {
                const float top = (b[k] - a[k]) * fx0 + a[k];
                const float bottom = (d[k] - c[k]) * fx1 + c[k];
                result[k] = (bottom - top) * fy + top;
            }
        }
    }
    return out;
}

std::array<std::uint32_t, 2> lens_view_size(std::uint32_t cols, std::uint32_t rows) {
    const std::uint32_t largest = std::max(std::max(cols, rows), 1u);
    const std::uint64_t scale = std::clamp<std::uint32_t>(1152 / largest, 2, 4);
    const auto side = [&](std::uint32_t count) {
        const std::uint64_t even = (std::uint64_t{count} * scale + 1) & ~std::uint64_t{1};
        const std::uint64_t bounded = std::min<std::uint64_t>(even, std::numeric_limits<std::uint32_t>::max() - 1);
        return bounded < 4 ? 2u : static_cast<std::uint32_t>(bounded);
    };
    return {side(cols), side(rows)};
}

}  // namespace nuvra::input::lytro
