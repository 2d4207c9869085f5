// The tile file: its size and addressing, rows written turned by every orientation, reduced
// reads, creation failures, and the removal of files left by a crashed run.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "input/original_store/original_store.h"
#include "input/original_store/tile_row_writer.h"
#include "support/temp_dir.h"

namespace nuvra::input::original_store {
namespace {
namespace fs = std::filesystem;

// Every test gets its own cache folder.
class OriginalStoreTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    fs::path folder() const { return cache_.path() / "Nuvra"; }
    std::size_t tile_files() const {
        std::size_t count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder(), ec))
            count += entry.path().extension() == ".tiles";
        return count;
    }
    test::TempDir cache_;
};

OriginalStore make_store(std::uint32_t width, std::uint32_t height, OriginalPixelLayout layout) {
    auto store = create_original_store(width, height, layout);
    if (!store) throw std::runtime_error(store.error().text());
    return std::move(*store);
}

// Rgb8 pixel of source (x, y): distinct for pictures up to 256 x 256.
std::vector<std::uint8_t> coordinate_rows(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9});
    return bytes;
}

TEST_F(OriginalStoreTest, TilesAreAddressedRowOfTilesByRowOfTiles) {
    OriginalStore store = make_store(300, 300, OriginalPixelLayout::Rgb8);
    EXPECT_EQ(store.tiles_across(), 2u);
    EXPECT_EQ(store.bytes().size(), 4u * 196'608);
    EXPECT_EQ(store.pixel_offset(299, 299), 3u * 196'608 + (43u * 256 + 43) * 3);
    EXPECT_EQ(fs::status(store.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    OriginalStore narrow = make_store(257, 1, OriginalPixelLayout::Rgb8);
    EXPECT_EQ(narrow.bytes().size(), 393'216u);
    EXPECT_EQ(narrow.pixel_offset(256, 0), 196'608u);
}

TEST_F(OriginalStoreTest, RowsReadBackAndEdgeTilesStayZero) {
    OriginalStore store = make_store(300, 300, OriginalPixelLayout::Rgb8);
    std::vector<std::uint8_t> rows;
    for (std::uint32_t y = 0; y < 300; ++y)
        for (std::uint32_t x = 0; x < 300; ++x)
            rows.insert(rows.end(), {static_cast<std::uint8_t>(x % 251), static_cast<std::uint8_t>(y % 241), 5});
    // Two bands, the second starting inside a tile.
    write_original_rows(store, 0, 300, 300, 0, std::span(rows).first(3 * 300 * 100), 0);
    write_original_rows(store, 0, 300, 300, 100, std::span(rows).subspan(3 * 300 * 100), 0);
    const OriginalRegion all = read_original_region(store, 0, 0, 300, 300, 1);
    EXPECT_EQ(all.bytes, rows);
    const auto corner = store.bytes().subspan(store.pixel_offset(299, 299), 3);
    EXPECT_EQ(std::vector<std::uint8_t>(corner.begin(), corner.end()), (std::vector<std::uint8_t>{299 % 251, 299 % 241, 5}));
    // Column 44 of the right-hand tiles lies outside the picture.
    const std::uint64_t outside = 3u * 196'608 + (43u * 256 + 44) * 3;
    EXPECT_EQ(store.bytes()[outside], 0);
}

TEST_F(OriginalStoreTest, EveryOrientationLandsWhereTheTableSays) {
    constexpr std::uint32_t w = 5, h = 3;
    const auto rows = coordinate_rows(w, h);
    for (PictureOrientation orientation = 0; orientation < 8; ++orientation) {
        const bool swapped = orientation_swaps_sides(orientation);
        const std::uint32_t column = 2;
        OriginalStore store = make_store((swapped ? h : w) + column, swapped ? w : h, OriginalPixelLayout::Rgb8);
        write_original_rows(store, column, w, h, 0, rows, orientation);
        for (std::uint32_t r = 0; r < h; ++r) {
            for (std::uint32_t n = 0; n < w; ++n) {
                std::uint32_t x = 0, y = 0;
                switch (orientation) {
                    case 0: x = n; y = r; break;
                    case 1: x = h - 1 - r; y = n; break;
                    case 2: x = w - 1 - n; y = h - 1 - r; break;
                    case 3: x = r; y = w - 1 - n; break;
                    case 4: x = w - 1 - n; y = r; break;
                    case 5: x = n; y = h - 1 - r; break;
                    case 6: x = r; y = n; break;
                    case 7: x = h - 1 - r; y = w - 1 - n; break;
                }
                const OriginalRegion pixel = read_original_region(store, column + x, y, 1, 1, 1);
                EXPECT_EQ(pixel.bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(r), 9}))
                    << "orientation " << int(orientation) << " source " << n << "," << r;
            }
        }
    }
}

TEST_F(OriginalStoreTest, QuarterTurnsCrossTileRows) {
    // A 600-pixel source row turned by 6 runs down three tiles of one store column.
    constexpr std::uint32_t w = 600, h = 2;
    std::vector<std::uint8_t> rows;
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t n = 0; n < w; ++n)
            rows.insert(rows.end(), {static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>(n / 256), static_cast<std::uint8_t>(r)});
    OriginalStore store = make_store(h, w, OriginalPixelLayout::Rgb8);
    write_original_rows(store, 0, w, h, 0, rows, 6);
    for (std::uint32_t n : {0u, 255u, 256u, 511u, 512u, 599u}) {
        const OriginalRegion pixel = read_original_region(store, 1, n, 1, 1, 1);
        EXPECT_EQ(pixel.bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>(n / 256), 1}));
    }
}

TEST_F(OriginalStoreTest, RowsOfTilesWrittenThroughTheFileMatchTheMappedWrites) {
    // 300 x 600: three rows of tiles, the last one partly covered.
    constexpr std::uint32_t w = 300, h = 600;
    std::vector<std::uint8_t> rows;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rows.insert(rows.end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3), static_cast<std::uint8_t>(x ^ y)});
    for (PictureOrientation orientation : {0, 2, 4, 5}) {
        OriginalStore mapped = make_store(w, h, OriginalPixelLayout::Rgb8);
        write_original_rows(mapped, 0, w, h, 0, rows, orientation);
        OriginalStore filed = make_store(w, h, OriginalPixelLayout::Rgb8);
        ASSERT_TRUE(TileRowWriter::can_write(filed, 0, w, h, orientation));
        TileRowWriter writer(filed, orientation);
        for (std::uint32_t first = 0; first < h; first += 64) {
            const std::uint32_t count = std::min(64u, h - first);
            ASSERT_TRUE(writer.write(first, std::span(rows).subspan(std::size_t{first} * w * 3, std::size_t{count} * w * 3)));
        }
        ASSERT_TRUE(writer.finish());
        EXPECT_TRUE(std::ranges::equal(mapped.bytes(), filed.bytes())) << int(orientation);
    }
    OriginalStore store = make_store(w, h, OriginalPixelLayout::Rgb8);
    EXPECT_FALSE(TileRowWriter::can_write(store, 0, w, h, 6));    // quarter turns go through the mapping
    EXPECT_FALSE(TileRowWriter::can_write(store, 10, 290, h, 0));  // so do views beside another
}

TEST_F(OriginalStoreTest, MisfitRowsAreTheCallersFault) {
    OriginalStore store = make_store(4, 4, OriginalPixelLayout::Rgb8);
    const std::vector<std::uint8_t> row(12);
    EXPECT_DEATH(write_original_rows(store, 1, 4, 4, 0, row, 0), "a turned picture of 4x4 at column 1 in 4x4");
    EXPECT_DEATH(write_original_rows(store, 0, 4, 4, 0, std::span(row).first(11), 0), "11 bytes are not whole rows of 12");
    EXPECT_DEATH(write_original_rows(store, 0, 4, 4, 4, row, 0), "rows 4\\+1 past 4");
    std::vector<std::uint8_t> out(12);
    EXPECT_DEATH(read_store_rect(store, 2, 0, 4, 1, out), "region 2,0 4x1 leaves 4x4");
}

TEST_F(OriginalStoreTest, ReducedReadsAverageBlocksAndRoundHalfAway) {
    OriginalStore store = make_store(5, 5, OriginalPixelLayout::Rgb8);
    std::vector<std::uint8_t> rows;
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) rows.insert(rows.end(), {static_cast<std::uint8_t>(x * 10 + y), 1, static_cast<std::uint8_t>(x % 2 + 1)});
    write_original_rows(store, 0, 5, 5, 0, rows, 0);
    const OriginalRegion reduced = read_original_region(store, 0, 0, 5, 5, 2);
    ASSERT_EQ(reduced.width, 3u);
    ASSERT_EQ(reduced.height, 3u);
    const auto at = [&](std::uint32_t x, std::uint32_t y, int c) { return reduced.bytes[(y * 3 + x) * 3 + c]; };
    EXPECT_EQ(at(0, 0, 0), 6);   // (0 + 1 + 10 + 11) / 4 = 5.5 rounds away from zero
    EXPECT_EQ(at(0, 0, 2), 2);   // samples 1 and 2 average to 2
    EXPECT_EQ(at(2, 0, 0), 41);  // the last column: one pixel wide, (40 + 41) / 2 = 40.5
    EXPECT_EQ(at(0, 2, 0), 9);   // the last row: one pixel high, (4 + 14) / 2
    EXPECT_EQ(at(2, 2, 0), 44);  // the corner: a single pixel
    EXPECT_EQ(read_original_region(store, 0, 0, 5, 5, 0).bytes, read_original_region(store, 0, 0, 5, 5, 1).bytes);
}

TEST_F(OriginalStoreTest, HalfFloatRegionsAverageAsFloats) {
    OriginalStore store = make_store(2, 1, OriginalPixelLayout::Rgba16);
    std::vector<std::uint8_t> row(16);
    write_half_samples(std::vector<float>{1.0f, 0.0f, 100.0f, 1.0f, 2.0f, 0.5f, 300.0f, 1.0f}, row);
    write_original_rows(store, 0, 2, 1, 0, row, 0);
    const OriginalRegion reduced = read_original_region(store, 0, 0, 2, 1, 2);
    ASSERT_EQ(reduced.bytes.size(), 8u);
    const auto sample = [&](int c) { return half_to_float(static_cast<std::uint16_t>(reduced.bytes[c * 2] | reduced.bytes[c * 2 + 1] << 8)); };
    EXPECT_EQ(sample(0), 1.5f);
    EXPECT_EQ(sample(1), 0.25f);
    EXPECT_EQ(sample(2), 200.0f);
    EXPECT_EQ(sample(3), 1.0f);
}

TEST_F(OriginalStoreTest, SizesBeyondAFileAreRefused) {
    const auto store = create_original_store(4'294'967'295u, 4'294'967'295u, OriginalPixelLayout::Rgba16);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, OriginalStoreError::Kind::TooLarge);
    EXPECT_EQ(store.error().text(), "the original of 4294967295x4294967295 does not fit in a file on this system");
}

TEST_F(OriginalStoreTest, AnUnusableCacheFolderIsAnIoErrorOfTheCreateStep) {
    const fs::path blocker = cache_.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    setenv("XDG_CACHE_HOME", blocker.c_str(), 1);
    const auto store = create_original_store(10, 10, OriginalPixelLayout::Rgb8);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, OriginalStoreError::Kind::Io);
    EXPECT_TRUE(store.error().text().starts_with("create failed for the original's temporary file: ")) << store.error().text();
}

TEST_F(OriginalStoreTest, ReleasingRemovesTheFileAndLeftFilesAreSweptUnlessLocked) {
    fs::create_directories(folder());
    const fs::path left = folder() / "nuvra-original-999999-3.tiles";
    std::ofstream(left) << "left by a crashed run";
    // A file another live process holds: its lock keeps it.
    const fs::path held = folder() / "nuvra-original-1-0.tiles";
    std::ofstream(held) << "in use";
    const int held_fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held_fd, LOCK_EX), 0);
    const fs::path unrelated = folder() / "notes.txt";
    std::ofstream(unrelated) << "kept";

    fs::path path;
    {
        OriginalStore store = make_store(10, 10, OriginalPixelLayout::Rgba8);
        path = store.path();
        EXPECT_EQ(path.parent_path(), folder());
        EXPECT_TRUE(fs::exists(path));
        EXPECT_FALSE(fs::exists(left));
        EXPECT_TRUE(fs::exists(held));
        EXPECT_TRUE(fs::exists(unrelated));
        OriginalStore moved = std::move(store);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    close(held_fd);
    EXPECT_EQ(tile_files(), 1u);  // only the held one
}

}  // namespace
}  // namespace nuvra::input::original_store
