#include "input/original_store/tile_row_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/assert.h"
#include "core/fd.h"

namespace nuvra::input::original_store {

bool TileRowWriter::can_write(const OriginalStore& store, std::uint32_t column, std::uint32_t source_width,
                              std::uint32_t source_height, PictureOrientation orientation) {
    const bool keeps_rows = orientation == 0 || orientation == 2 || orientation == 4 || orientation == 5;
    return keeps_rows && column == 0 && source_width == store.width() && source_height == store.height() &&
           store.file_descriptor() >= 0 && !store.bytes().empty();
}

TileRowWriter::TileRowWriter(OriginalStore& store, PictureOrientation orientation)
    : store_(store), orientation_(orientation), buffer_(store.tile_row_bytes()), has_row_(kTileSide) {}

Result<void> TileRowWriter::write(std::uint32_t first_row, std::span<const std::uint8_t> bytes) {
    const std::uint32_t width = store_.width();
    const std::uint32_t height = store_.height();
    const std::uint32_t bpp = store_.bytes_per_pixel();
    const std::size_t row_bytes = std::size_t{width} * bpp;
    NUVRA_ASSERT(bytes.size() % row_bytes == 0, fmt::format("{} bytes are not whole rows of {}", bytes.size(), row_bytes));
    const std::uint64_t rows = bytes.size() / row_bytes;
    NUVRA_ASSERT(first_row + rows <= height, fmt::format("rows {}+{} past {}", first_row, rows, height));
    const bool flips_rows = orientation_ == 2 || orientation_ == 5;
    const bool mirrors = orientation_ == 2 || orientation_ == 4;
    const std::size_t piece_bytes = std::size_t{kTileSide} * bpp;
    const std::size_t tile_bytes = kTilePixels * bpp;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const std::uint32_t r = first_row + static_cast<std::uint32_t>(i);
        const std::uint32_t y = flips_rows ? height - 1 - r : r;
        if (static_cast<std::int64_t>(y / kTileSide) != tile_row_) {
            if (auto flushed = flush(); !flushed) return flushed;
            tile_row_ = y / kTileSide;
        }
        const std::uint8_t* row = bytes.data() + i * row_bytes;
        if (mirrors) {
            reversed_.resize(row_bytes);
            for (std::uint32_t n = 0; n < width; ++n)
                std::memcpy(reversed_.data() + std::size_t{width - 1 - n} * bpp, row + std::size_t{n} * bpp, bpp);
            row = reversed_.data();
        }
        const std::uint32_t in_tile = y % kTileSide;
        for (std::size_t tx = 0, done = 0; done < row_bytes; ++tx) {
            const std::size_t length = std::min(piece_bytes, row_bytes - done);
            std::memcpy(buffer_.data() + tx * tile_bytes + in_tile * piece_bytes, row + done, length);
            done += length;
        }
        has_row_[in_tile] = true;
    }
    return {};
}

Result<void> TileRowWriter::finish() {
    return flush();
}

Result<void> TileRowWriter::flush() {
    if (tile_row_ < 0) return {};
    const std::uint32_t bpp = store_.bytes_per_pixel();
    const std::size_t piece_bytes = std::size_t{kTileSide} * bpp;
    const std::size_t tile_bytes = kTilePixels * bpp;
    // Rows not gathered (below the picture's last row) are written as zeros.
    for (std::uint32_t in_tile = 0; in_tile < kTileSide; ++in_tile) {
        if (has_row_[in_tile]) continue;
        for (std::size_t tx = 0; tx < store_.tiles_across(); ++tx)
            std::memset(buffer_.data() + tx * tile_bytes + in_tile * piece_bytes, 0, piece_bytes);
    }
    std::fill(has_row_.begin(), has_row_.end(), false);
    const std::uint64_t offset = static_cast<std::uint64_t>(tile_row_) * buffer_.size();
    tile_row_ = -1;
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t wrote = pwrite(store_.file_descriptor(), buffer_.data() + done, buffer_.size() - done,
                                     static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return std::unexpected(system_error(wrote < 0 ? errno : EIO, "writing the original's temporary file failed"));
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

}  // namespace nuvra::input::original_store
