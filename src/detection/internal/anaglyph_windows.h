// Window measurements of the anaglyph verification: per colour channel the blurred horizontal
// gradient with integral images, and per channel pair the shift that best aligns the gradient
// strength of the two channels in every window. Internal to detection.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace nuvra::detection::internal {

inline constexpr std::uint32_t tile_cells = 16;
inline constexpr std::uint32_t window_cells = 32;

// 32 × 32-cell windows made of 2 × 2 tiles, one tile apart, kept `margin` cells clear of the left
// and right edges so that every shifted window stays inside the grid.
struct WindowLayout {
    std::uint32_t cols = 0, rows = 0;
    std::int32_t margin = 0;
    std::uint32_t tile_cols = 0, tile_rows = 0;
    std::uint32_t x0 = 0, y0 = 0;  // first tile's left column and top row

    std::uint32_t window_count() const { return tile_cols < 2 || tile_rows < 2 ? 0 : (tile_cols - 1) * (tile_rows - 1); }
    std::uint32_t window_column(std::uint32_t k) const { return k % (tile_cols - 1); }
    std::uint32_t window_x(std::uint32_t k) const { return x0 + tile_cells * window_column(k); }
    std::uint32_t window_y(std::uint32_t k) const { return y0 + tile_cells * (k / (tile_cols - 1)); }
};

WindowLayout make_window_layout(std::uint32_t cols, std::uint32_t rows, std::int32_t margin);

struct GradientStats {
    double sum = 0;
    double scatter = 0;  // sum of squares minus sum² / cells, never negative
};

// One colour channel, blurred, with its signed horizontal gradient and integral images of the
// gradient's magnitude and squared magnitude.
struct ChannelGradients {
    std::uint32_t cols = 0, rows = 0;
    std::vector<float> gradient;   // signed, 0 in the first and last column
    std::vector<float> magnitude;  // |gradient|
    std::vector<double> integral, integral_sq;  // (cols + 1) × (rows + 1), zero first row and column

    float g(std::uint32_t x, std::uint32_t y) const { return gradient[static_cast<std::size_t>(y) * cols + x]; }
    float mag(std::uint32_t x, std::uint32_t y) const { return magnitude[static_cast<std::size_t>(y) * cols + x]; }
    // Sum and scatter of the magnitude over the 32 × 32 window whose top-left cell is (x, y).
    GradientStats window_gradient_stats(std::uint32_t x, std::uint32_t y) const;
    bool is_textured(std::uint32_t x, std::uint32_t y) const;
};

ChannelGradients prepare_channel(const std::vector<float>& values, std::uint32_t cols, std::uint32_t rows);

// How two channels align in one window over the searched shifts.
struct WindowMatch {
    float zero = 0;      // |correlation| at shift 0
    float best = 0;      // largest |correlation|
    float second = 0;    // largest |correlation| more than 2 shifts away from the best one
    std::int32_t shift = 0;  // displacement of the second channel's content against the first's
};

// For every window: the gradient-strength correlation of `second` moved by each shift -margin..margin.
std::vector<WindowMatch> scan_pair(const ChannelGradients& first, const ChannelGradients& second,
                                   const WindowLayout& layout);

// Pixel-level check of one pair at one window and shift: rising and falling edges each correlate
// at the shift or one next to it.
bool confirm_window_shift(const ChannelGradients& first, const ChannelGradients& second,
                          const WindowLayout& layout, std::uint32_t window, std::int32_t shift);

}  // namespace nuvra::detection::internal
