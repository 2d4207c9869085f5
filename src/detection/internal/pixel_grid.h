// The reduced grid that the pixel verifiers measure on: at most 512 cells on the longer side,
// each cell the mean of a rectangle of source pixels. Shared by the stereo and anaglyph checks so
// that both cut a picture the same way.
#pragma once

#include <cstdint>
#include <vector>

namespace nuvra::detection::internal {

inline constexpr std::uint32_t grid_limit = 512;

struct CellRange {
    std::uint32_t begin;
    std::uint32_t end;  // exclusive; never below begin + 1 unless the picture ends
};

struct GridShape {
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::vector<CellRange> column_ranges;  // source columns of each grid column
    std::vector<CellRange> row_ranges;     // source rows of each grid row
};

// Scale 1 up to 512 on the longer side, else 512 / longer side; cell bounds from single-precision
// steps so that every caller gets the same cells for the same size.
GridShape make_grid_shape(std::uint32_t width, std::uint32_t height);

}  // namespace nuvra::detection::internal
