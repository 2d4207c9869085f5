// Filling a whole store in parallel from a picture already decoded in memory: the store is cut
// into bands (one row of tiles, 256 picture rows each), the bands are dealt round-robin over one
// list per logical processor, and one scoped worker per list builds each of its rows in the
// store's layout and scatters it into the band's tiles. Each band is written by one worker only,
// so no lock is taken; the sources are only read. The caller waits for every worker.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "input/original_store/original_store.h"

namespace nuvra::input::original_store {

// One band as a worker gets it: its index k (picture rows 256k ... 256k + 255) and its bytes.
struct StoreBand {
    std::uint32_t index = 0;
    std::span<std::uint8_t> bytes;
};

// The store's bands dealt over `list_count` lists (at least 1): band k goes to list k mod count.
std::vector<std::vector<StoreBand>> deal_store_bands(OriginalStore& store, unsigned list_count);

// Builds picture row `row` into `out` (width x bytes-a-pixel bytes, in the store's layout).
using StoreRowBuilder = std::function<void(std::uint32_t row, std::span<std::uint8_t> out)>;

// One worker: for every band of `bands` and every picture row in it, builds the row into a row
// buffer (allocated once) and scatters it in 256-pixel pieces into the band's tiles.
void fill_store_bands(std::span<const StoreBand> bands, std::uint32_t width, std::uint32_t height,
                      std::uint32_t bytes_per_pixel, const StoreRowBuilder& build_row);

// Deals the store's bands over the logical processors and runs `worker` once per list on scoped
// threads, waiting for all of them.
void fill_store_parallel(OriginalStore& store, const std::function<void(std::span<const StoreBand>)>& worker);

// The pair writer: store row y is the left view's row y followed by the right view's, each view
// RGBA 8-bit of (width / 2) x height pixels without padding; with `opaque` the store is Rgb8 and
// alpha is dropped, else the rows are copied as they are (Rgba8).
void write_pair_bands(std::span<const StoreBand> bands, std::span<const std::uint8_t> left,
                      std::span<const std::uint8_t> right, bool opaque, std::uint32_t width, std::uint32_t height,
                      std::uint32_t bytes_per_pixel);

// The row copier: `picture` is already in the store's layout (RGB 8-bit for Rgb8, RGBA 8-bit
// for Rgba8), width x height pixels without padding.
void copy_picture_bands(std::span<const StoreBand> bands, std::span<const std::uint8_t> picture,
                        std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel);

}  // namespace nuvra::input::original_store
