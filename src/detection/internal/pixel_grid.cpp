#include "detection/internal/pixel_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nuvra::detection::internal {
namespace {

std::uint32_t saturating_u32(double value) {
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

std::vector<CellRange> cell_ranges(std::uint32_t count, std::uint32_t source_size) {
    const float step = static_cast<float>(source_size) / static_cast<float>(count);
    std::vector<CellRange> ranges(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t begin = saturating_u32(std::floor(static_cast<float>(i) * step));
        const std::uint32_t next = saturating_u32(std::floor(static_cast<float>(i + 1) * step));
        const std::uint32_t end = std::min(source_size, std::max(next, begin + 1));
        ranges[i] = {begin, std::max(begin, end)};
    }
    return ranges;
}

}  // namespace

GridShape make_grid_shape(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t longer = std::max(width, height);
    const double scale = longer <= grid_limit ? 1.0 : static_cast<double>(grid_limit) / longer;
    GridShape shape;
    shape.rows = std::max<std::uint32_t>(saturating_u32(std::round(height * scale)), 1);
    shape.cols = std::max<std::uint32_t>(saturating_u32(std::round(width * scale)), 1);
    shape.column_ranges = cell_ranges(shape.cols, width);
    shape.row_ranges = cell_ranges(shape.rows, height);
    return shape;
}

}  // namespace nuvra::detection::internal
