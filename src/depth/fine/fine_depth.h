// Fine depth: a large still's depth map refined from overlapping square tiles. The model sees the
// whole picture at its input edge S, so its map is far coarser than the picture; each tile is run
// at the same S, aligned to the whole-picture map (a robust global slope, then a locally guided
// fit) and blended with raised-cosine edges into grids as fine as the picture (or a fixed cell
// size of it). The grids become an 8-bit image (also while tiles arrive) or a float16 image.
// Pure computation over caller-owned state; the depth worker's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvra::depth::fine {

// A square tile of the picture, in picture pixels.
struct TileRect {
    std::uint32_t x = 0, y = 0, edge = 0;
    bool operator==(const TileRect&) const = default;
};

// The whole-picture value range a base map's 8-bit normalisation used.
struct ValueRange {
    float low = 0, high = 0;
};

// The accumulation state of one picture.
struct FineDepthGrids {
    std::vector<float> base;        // the base map resampled to the grid
    std::vector<float> value_sum;   // sum of weight x aligned tile value
    std::vector<float> weight_sum;  // sum of weight
    std::uint32_t grid_w = 0, grid_h = 0;
    double base_resolution_x = 0, base_resolution_y = 0;  // grid cells per base-map pixel
    std::uint32_t picture_w = 0, picture_h = 0;
    std::uint32_t cell = 1;  // picture pixels per cell edge
};

// An 8-bit depth image: byte b stands for offset + b / 255 x scale.
struct FineDepthImage {
    std::vector<std::uint8_t> bytes;  // row-major
    std::uint32_t width = 0, height = 0;
    float offset = 0, scale = 0;
};

// A float16 depth image at grid resolution, values normalised to 0..1.
struct HalfImage {
    std::vector<std::uint16_t> values;
    std::uint32_t width = 0, height = 0;
};

// Start positions of tiles of edge `tile` along an axis of length `total`, multiples of `step`
// (at least 1), consecutive tiles at most three quarters of a tile apart.
std::vector<std::uint32_t> fine_tile_starts(std::uint32_t tile, std::uint32_t step, std::uint32_t total);

// Grids over a picture of `width` x `height` with `cell`-pixel cells, from the S x S base map.
FineDepthGrids make_fine_grids(std::span<const float> base, std::uint32_t size, std::uint32_t width,
                               std::uint32_t height, std::uint32_t cell);

// Aligns the tile's S x S raw output to the base and blends it into the grids.
void merge_fine_tile(FineDepthGrids& grids, const TileRect& tile, std::span<const float> tile_output, std::uint32_t size);

// Rewrites `image` from the grids (no image yet, or no range), or updates the pixels under the
// tile just merged (image and range given).
void fine_depth_pass(const std::optional<ValueRange>& range, const TileRect& tile, std::optional<FineDepthImage>& image,
                     const FineDepthGrids& grids);

// The cell values normalised by the range (else their finite minimum and maximum) as float16.
HalfImage fine_depth_half_image(const FineDepthGrids& grids, const std::optional<ValueRange>& range);

// ---- Resampling and filtering (row-major grids) ----

// Bilinear, half-pixel centres, in f64.
std::vector<double> resample_grid(std::span<const double> values, std::uint32_t src_w, std::uint32_t src_h,
                                  std::uint32_t dst_w, std::uint32_t dst_h);
std::vector<double> resample_grid_f32(std::span<const float> values, std::uint32_t src_w, std::uint32_t src_h,
                                      std::uint32_t dst_w, std::uint32_t dst_h);

// One area-resampling tap: source index and its weight.
struct AreaTap {
    std::uint32_t index = 0;
    double weight = 0;
};
// The taps of destination indices first..last-1 when `src` samples become `dst`.
std::vector<std::vector<AreaTap>> area_weights(std::uint32_t src, std::uint32_t dst, std::uint32_t first, std::uint32_t last);

// A destination rectangle (x0, y0) to (x1, y1), exclusive ends.
struct GridRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Area-weighted resampling of the rectangle of the destination grid.
std::vector<double> resample_area(std::span<const double> values, std::uint32_t src_w, std::uint32_t src_h,
                                  std::uint32_t dst_w, std::uint32_t dst_h, GridRect rect);
// The same over the grids' cell values.
std::vector<float> resample_fine_grids(const FineDepthGrids& grids, std::uint32_t dst_w, std::uint32_t dst_h, GridRect rect);

// Box filter of 2r + 1 samples along rows (or columns), borders mirrored with the edge repeated.
std::vector<double> box_blur_axis(std::span<const double> values, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t radius, bool along_rows);
// Three box passes per axis approximating a Gaussian of the given sigmas.
std::vector<double> smooth_grid(std::span<const double> values, std::uint32_t width, std::uint32_t height, double sigma_x,
                                double sigma_y);

}  // namespace nuvra::depth::fine
