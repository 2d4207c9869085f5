// Resampling the hexagonal lens grid: unshifted rows keep their values, shifted rows average
// neighbours, edges repeat, and the opener's output sizes.
#include <gtest/gtest.h>

#include "input/lytro/lytro.h"

namespace nuvra::input::lytro {
namespace {

std::vector<LensValue> numbered_grid(std::uint32_t cols, std::uint32_t rows) {
    std::vector<LensValue> grid;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) grid.push_back({static_cast<float>(c), static_cast<float>(r), 1.0f});
    return grid;
}

TEST(LensGrid, AOneLensGridFillsTheOutput) {
    const std::vector<LensValue> grid{{0.25f, 0.5f, 0.75f}};
    for (const LensValue& v : resample_lens_grid(1, 1, 4, 4, 1, 1, grid)) EXPECT_EQ(v, grid[0]);
}

TEST(LensGrid, AtTheGridsOwnSizeShiftedRowsAverageTheirLeftNeighbour) {
    const auto grid = numbered_grid(6, 5);
    const auto out = resample_lens_grid(6, 5, 6, 5, 6, 5, grid);
    // rows = 5: half 2, so rows 0, 2, 4 are unshifted and 1, 3 shifted.
    for (std::uint32_t r = 0; r < 5; ++r) {
        for (std::uint32_t c = 0; c < 6; ++c) {
            const LensValue& v = out[r * 6 + c];
            if (r % 2 == 0) {
                EXPECT_FLOAT_EQ(v[0], static_cast<float>(c)) << r << "," << c;
            } else {
                EXPECT_FLOAT_EQ(v[0], c == 0 ? 0.0f : c - 0.5f) << r << "," << c;  // the first repeats lens 0
            }
            EXPECT_FLOAT_EQ(v[1], static_cast<float>(r));
        }
    }
}

TEST(LensGrid, WhichRowsAreShifted) {
    // With the output at the grid's size an unshifted row's column 1 is 1.0, a shifted one 0.5.
    for (auto [rows, shifted] : {std::pair<std::uint32_t, std::vector<bool>>{4, {false, true, false, true}},
                                 {6, {true, false, true, false, true, false}}}) {
        const auto out = resample_lens_grid(3, rows, 3, rows, 3, rows, numbered_grid(3, rows));
        for (std::uint32_t r = 0; r < rows; ++r) EXPECT_FLOAT_EQ(out[r * 3 + 1][0], shifted[r] ? 0.5f : 1.0f) << rows << " rows, row " << r;
    }
}

TEST(LensGrid, OutputSizesFromTheGrid) {
    EXPECT_EQ(lens_view_size(328, 378), (std::array<std::uint32_t, 2>{984, 1134}));
    EXPECT_EQ(lens_view_size(1, 1), (std::array<std::uint32_t, 2>{4, 4}));
    EXPECT_EQ(lens_view_size(0, 0), (std::array<std::uint32_t, 2>{2, 2}));
    EXPECT_EQ(lens_view_size(1000, 10), (std::array<std::uint32_t, 2>{2000, 20}));
}

}  // namespace
}  // namespace nuvra::input::lytro
