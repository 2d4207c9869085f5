// The processor side of depth between the two eyes: the measured disparity grid and its sampler,
// the depth source grid warped into a disparity row per grid row (the other eye's view of the
// lead eye's depth), 8-bit depth grids, and the size an eye's depth is rendered at. Values and
// pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "video/pipeline/edit_chain/params/view_transform.h"

namespace nuvra::video::pipeline::edit_chain {

// Disparities (fractions of the picture width, positive behind the screen plane) of a picture,
// width x height cells row by row.
struct DisparityGrid {
    std::uint32_t width = 0, height = 0;
    std::vector<float> values;
};

// The grid's value at a normalised point by bilinear interpolation, indices clamped to the grid;
// 0 for a grid without cells.
float disparity_at(const DisparityGrid& grid, Point2 p);

// The index of the first value at or after `start` that is not NaN, or none.
std::optional<std::size_t> next_finite_index(std::span<const float> values, std::size_t start);

// The lead eye's depth as a shared grid of cells: each cell's disparity (a cell at column x is
// seen at x + W d in the other eye), whether it is valid, and an identity that changes with it.
struct DepthSource {
    std::uint32_t width = 0, height = 0;
    std::vector<float> values;
    std::vector<std::uint8_t> valid;  // 1 valid
    std::uint64_t identity = 0;
};

// One grid row warped into the other eye: W disparities, each the smallest that lands on the
// pixel, fold-overs and gaps wider than two pixels skipped, holes filled from the far side.
std::vector<float> warp_disparity_row(std::span<const float> row);
// Every row of the source (the first min(H, length / W)), as IEEE half floats row by row: the
// contents of the "edit-eye-depth-disparity" texture.
std::vector<std::uint16_t> disparity_texture_halves(const DepthSource& source);

// A square grid of 8-bit values (0..255) sampled bilinearly at a normalised point, in 0..1;
// bytes beyond the grid read as 0.
float sample_square_grid(std::span<const std::uint8_t> grid, std::uint32_t side, Point2 p);

struct LineFit {
    float slope = 0, intercept = 0, correlation = 0;
};
// y = slope x + intercept by least squares, then `rounds` refits each on the 80 % of pairs with
// the smallest residual of the fit before; none with fewer than 64 pairs or too little spread.
std::optional<LineFit> fit_trimmed_line(std::span<const Point2> pairs, unsigned rounds);

// The line that brings the other eye's depth onto the lead eye's (lead = scale x other + offset)
// from the cells both eyes see, with their pair count; (1, 0) when no line fits well.
struct DepthLine {
    float scale = 1, offset = 0;
    std::size_t samples = 0;
};
DepthLine fit_depth_line(const DepthSource& source, std::span<const std::uint8_t> lead_grid, std::uint32_t lead_side,
                         std::span<const std::uint8_t> other_grid, std::uint32_t other_side, const EyeTransform& lead,
                         const EyeTransform& other);

// The disparity per unit of estimated depth of a pair, measured from the cells of the source
// against the measured disparity grid; none when the pair's disparity does not follow its depth.
struct DisparityScale {
    std::optional<float> scale;
    std::size_t samples = 0;
};
DisparityScale measure_disparity_per_depth(const DepthSource& source, std::span<const std::uint8_t> measured,
                                           std::uint32_t measured_row_width, const EyeTransform& lead);

// The size an eye's depth is rendered at: the source picture's extent through the transform,
// rounded up, kept within [half the output, the output] on each axis (each at least 1).
std::array<std::uint32_t, 2> eye_depth_size(std::uint32_t out_width, std::uint32_t out_height, std::uint32_t source_width,
                                            std::uint32_t source_height, const EyeTransform& transform);
// How many render pixels one source texel spans at the output centre, the larger axis; 1 for a
// degenerate transform.
float eye_depth_footprint(std::uint32_t out_width, std::uint32_t out_height, std::uint32_t source_width,
                          std::uint32_t source_height, const EyeTransform& transform);

}  // namespace nuvra::video::pipeline::edit_chain
