// Writing a streamed picture into the originals store a row of tiles at a time through the file
// rather than the mapping: a row of tiles is contiguous in the file, so its 256 pixel rows are
// gathered in a buffer and written with one call, and the written pages stay in the page cache
// instead of the process's resident memory. Serves single pictures that fill the store's whole
// width and keep rows as rows (orientations 0, 2, 4 and 5); quarter turns and two-view stores go
// through write_original_rows. Owned by one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"
#include "input/original_store/original_store.h"

namespace nuvra::input::original_store {

class TileRowWriter {
public:
    // True when rows of a source_width x source_height picture at `column` turned by
    // `orientation` can go through this writer.
    static bool can_write(const OriginalStore& store, std::uint32_t column, std::uint32_t source_width,
                          std::uint32_t source_height, PictureOrientation orientation);

    TileRowWriter(OriginalStore& store, PictureOrientation orientation);

    // Whole source rows (in the store's layout) from `first_row` on, in the order the source
    // delivers them. Rows past the height, or bytes that are not whole rows, are the caller's
    // fault (a broken assertion); a failed write of the file is an Io error.
    Result<void> write(std::uint32_t first_row, std::span<const std::uint8_t> bytes);
    // Writes the row of tiles still gathered.
    Result<void> finish();

private:
    Result<void> flush();

    OriginalStore& store_;
    PictureOrientation orientation_;
    std::vector<std::uint8_t> buffer_;      // one row of tiles, in the file's layout
    std::vector<bool> has_row_;             // which of its 256 pixel rows are gathered
    std::vector<std::uint8_t> reversed_;    // a mirrored row
    std::int64_t tile_row_ = -1;            // the row of tiles gathered, -1 for none
};

}  // namespace nuvra::input::original_store
