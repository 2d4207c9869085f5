// The originals store: the full-resolution pixels of a picture shown from a smaller fitted copy,
// kept in a tiled temporary file mapped into memory (out of the heap, paged by the system) so
// that zoomed views and the original export can read any rectangle of it.
//
// File format (no header): tiles of 256 x 256 pixels, row of tiles by row of tiles, left to
// right; inside a tile, rows top to bottom of 256 pixels each. Pixel (x, y) is pixel number
// ((y / 256) * tiles_across + x / 256) * 65,536 + (y % 256) * 256 + x % 256. Edge tiles' pixels
// outside the picture are never written and read as zero.
//
// Files live in the cache folder ($XDG_CACHE_HOME/Nuvra) as "nuvra-original-{pid}-{n}.tiles",
// owner-only, locked while in use and removed when the store is released; the first store a
// process creates removes the files a crashed run left behind (unlocked ones).
//
// A store is written by one thread (or by fill workers on disjoint tile rows) and then only
// read: any number of threads may read a filled store at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "input/original_store/half_float.h"

namespace nuvra::input::original_store {

enum class OriginalPixelLayout : std::uint8_t {
    Rgb8 = 0,    // R, G, B, 8-bit
    Rgba8 = 1,   // R, G, B, A, 8-bit, alpha not premultiplied
    Rgba16 = 2,  // R, G, B, A half floats, little-endian; integer sources scaled to 0..1
};

inline constexpr std::uint32_t bytes_per_pixel(OriginalPixelLayout layout) {
    return layout == OriginalPixelLayout::Rgb8 ? 3 : layout == OriginalPixelLayout::Rgba8 ? 4 : 8;
}

// How a stored picture is turned upright: 0 none, 1 rotate 90 degrees clockwise, 2 rotate 180,
// 3 rotate 270 clockwise, 4 mirror left-right, 5 mirror top-bottom, 6 rotate 90 clockwise then
// mirror left-right, 7 rotate 270 clockwise then mirror left-right. Any other value: none.
using PictureOrientation = std::uint8_t;

// Codes 1, 3, 6 and 7 exchange width and height.
inline constexpr bool orientation_swaps_sides(PictureOrientation orientation) {
    return orientation == 1 || orientation == 3 || orientation == 6 || orientation == 7;
}

inline constexpr std::uint32_t kTileSide = 256;
inline constexpr std::uint64_t kTilePixels = 65'536;

// Why a store could not be made. Texts: "the original of {w}x{h} does not fit in a file on this
// system" (TooLarge); "{step} failed for the original's temporary file: {error}" (Io, step
// "create", "reserve" or "map").
struct OriginalStoreError {
    enum class Kind : std::uint8_t { TooLarge, Io };
    Kind kind = Kind::Io;
    std::uint32_t width = 0, height = 0;  // TooLarge
    std::string step;                     // Io
    Error cause;                          // Io: the system's error

    std::string text() const;
};

class OriginalStore {
public:
    // Creates, sizes and maps a new tile file for width x height pixels of `layout`. TooLarge
    // when the tile count needs more than 48 bits or the byte size overflows 64 bits.
    static std::expected<OriginalStore, OriginalStoreError> create(std::uint32_t width, std::uint32_t height,
                                                                   OriginalPixelLayout layout);

    OriginalStore(OriginalStore&& other) noexcept;
    OriginalStore& operator=(OriginalStore&& other) noexcept;
    OriginalStore(const OriginalStore&) = delete;
    OriginalStore& operator=(const OriginalStore&) = delete;
    // Unmaps the view, removes the file and closes it.
    ~OriginalStore();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    OriginalPixelLayout layout() const { return layout_; }
    std::uint32_t bytes_per_pixel() const { return original_store::bytes_per_pixel(layout_); }
    std::uint32_t tiles_across() const { return tiles_across_; }
    std::uint32_t tiles_down() const { return tiles_down_; }
    // Bytes of one row of tiles (up to 256 pixel rows of the full width).
    std::uint64_t tile_row_bytes() const { return tiles_across_ * kTilePixels * bytes_per_pixel(); }
    // Byte offset of pixel (x, y) in the mapped file.
    std::uint64_t pixel_offset(std::uint32_t x, std::uint32_t y) const;
    // The whole mapped file.
    std::span<std::uint8_t> bytes() { return {data_, size_}; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    const std::filesystem::path& path() const { return path_; }
    // The tile file, for writers that go through the file rather than the mapping.
    int file_descriptor() const { return fd_; }

private:
    OriginalStore() = default;
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    int fd_ = -1;  // locked with flock while the store lives, so a sweep leaves it alone
    std::filesystem::path path_;
    std::uint32_t width_ = 0, height_ = 0, tiles_across_ = 0, tiles_down_ = 0;
    OriginalPixelLayout layout_ = OriginalPixelLayout::Rgb8;
};

inline std::expected<OriginalStore, OriginalStoreError> create_original_store(std::uint32_t width,
                                                                              std::uint32_t height,
                                                                              OriginalPixelLayout layout) {
    return OriginalStore::create(width, height, layout);
}

// Writes a band of whole rows of a source picture of source_width x source_height pixels,
// already in the store's layout, starting at source row `first_row`, turned upright by
// `orientation`, with the turned picture's left edge at store column `column`. A turned size
// that does not fit the store, bytes that are not whole rows, or rows past the source's height
// are the caller's fault: a broken assertion ends the program.
void write_original_rows(OriginalStore& store, std::uint32_t column, std::uint32_t source_width,
                         std::uint32_t source_height, std::uint32_t first_row, std::span<const std::uint8_t> bytes,
                         PictureOrientation orientation);

// Copies the rectangle (x, y, width, height) into `out`, rows top to bottom, pixels in the
// store's layout. The rectangle must lie inside the store and `out` hold exactly its bytes.
void read_store_rect(const OriginalStore& store, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height, std::span<std::uint8_t> out);

struct OriginalRegion {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // in the store's layout
};

// The rectangle at full resolution (factor 0 or 1), or reduced by an integer factor: every
// factor x factor block (smaller at the right and bottom edges) averaged into one pixel, giving
// ceil(width / factor) x ceil(height / factor) pixels. 8-bit averages round half away from zero;
// half floats are averaged as floats and rounded back to nearest even.
OriginalRegion read_original_region(const OriginalStore& store, std::uint32_t x, std::uint32_t y,
                                    std::uint32_t width, std::uint32_t height, std::uint32_t factor);

}  // namespace nuvra::input::original_store
