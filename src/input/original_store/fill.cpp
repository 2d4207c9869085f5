#include "input/original_store/fill.h"

#include <algorithm>
#include <cstring>

#include "fan/fan.h"

namespace nuvra::input::original_store {

std::vector<std::vector<StoreBand>> deal_store_bands(OriginalStore& store, unsigned list_count) {
    std::vector<std::vector<StoreBand>> lists(std::max(1u, list_count));
    const std::span<std::uint8_t> bytes = store.bytes();
    const std::uint64_t band_bytes = store.tile_row_bytes();
    if (band_bytes == 0) return lists;
    std::uint32_t index = 0;
    for (std::uint64_t start = 0; start < bytes.size(); start += band_bytes, ++index) {
        const std::uint64_t length = std::min<std::uint64_t>(band_bytes, bytes.size() - start);
        lists[index % lists.size()].push_back({index, bytes.subspan(start, length)});
    }
    return lists;
}

void fill_store_bands(std::span<const StoreBand> bands, std::uint32_t width, std::uint32_t height,
                      std::uint32_t bytes_per_pixel, const StoreRowBuilder& build_row) {
    const std::size_t row_bytes = std::size_t{width} * bytes_per_pixel;
    const std::size_t piece_bytes = std::size_t{kTileSide} * bytes_per_pixel;
    const std::size_t tile_bytes = kTilePixels * bytes_per_pixel;
    std::vector<std::uint8_t> row(row_bytes);
    for (const StoreBand& band : bands) {
        const std::uint64_t first = std::uint64_t{band.index} * kTileSide;
        const std::uint32_t rows = first >= height ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(kTileSide, height - first));
        for (std::uint32_t i = 0; i < rows; ++i) {
            build_row(static_cast<std::uint32_t>(first + i), row);
            for (std::size_t tx = 0, done = 0; done < row_bytes; ++tx) {
                const std::size_t length = std::min(piece_bytes, row_bytes - done);
                std::memcpy(band.bytes.data() + tx * tile_bytes + std::size_t{i} * piece_bytes, row.data() + done, length);
                done += length;
            }
        }
    }
}

void fill_store_parallel(OriginalStore& store, const std::function<void(std::span<const StoreBand>)>& worker) {
    const auto lists = deal_store_bands(store, fan::logical_processors());
    fan::run_each(lists.size(), [&](std::size_t index) { worker(lists[index]); });
}

void write_pair_bands(std::span<const StoreBand> bands, std::span<const std::uint8_t> left,
                      std::span<const std::uint8_t> right, bool opaque, std::uint32_t width, std::uint32_t height,
                      std::uint32_t bytes_per_pixel) {
    const std::size_t view_width = width / 2;
    const std::size_t view_row = view_width * 4;
    const std::size_t half = view_width * (opaque ? 3 : 4);
    fill_store_bands(bands, width, height, bytes_per_pixel, [&](std::uint32_t y, std::span<std::uint8_t> out) {
        const std::size_t offset = std::size_t{y} * view_row;
        for (int side = 0; side < 2; ++side) {
            const std::uint8_t* src = (side == 0 ? left : right).data() + offset;
            std::uint8_t* dst = out.data() + side * half;
            if (!opaque) {
                std::memcpy(dst, src, view_row);
                continue;
            }
            for (std::size_t x = 0; x < view_width; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
        }
    });
}

void copy_picture_bands(std::span<const StoreBand> bands, std::span<const std::uint8_t> picture,
                        std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel) {
    const std::size_t row_bytes = std::size_t{width} * bytes_per_pixel;
    fill_store_bands(bands, width, height, bytes_per_pixel, [&](std::uint32_t y, std::span<std::uint8_t> out) {
        std::memcpy(out.data(), picture.data() + std::size_t{y} * row_bytes, row_bytes);
    });
}

}  // namespace nuvra::input::original_store
