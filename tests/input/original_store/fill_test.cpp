// The parallel fill: bands dealt round-robin, pair rows side by side (alpha dropped when opaque),
// copied rows scattered into their tiles.
#include <gtest/gtest.h>

#include <cstdlib>

#include "input/original_store/fill.h"
#include "support/temp_dir.h"

namespace nuvra::input::original_store {
namespace {

class FillTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    test::TempDir cache_;
};

TEST_F(FillTest, BandsAreDealtRoundRobin) {
    auto store = create_original_store(300, 6 * 256 - 10, OriginalPixelLayout::Rgb8);
    ASSERT_TRUE(store);
    const auto lists = deal_store_bands(*store, 4);
    ASSERT_EQ(lists.size(), 4u);
    const auto indexes = [&](std::size_t list) {
        std::vector<std::uint32_t> out;
        for (const StoreBand& band : lists[list]) out.push_back(band.index);
        return out;
    };
    EXPECT_EQ(indexes(0), (std::vector<std::uint32_t>{0, 4}));
    EXPECT_EQ(indexes(1), (std::vector<std::uint32_t>{1, 5}));
    EXPECT_EQ(indexes(2), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(indexes(3), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(lists[1][1].bytes.size(), store->tile_row_bytes());
}

TEST_F(FillTest, PairRowsGoSideBySide) {
    constexpr std::uint32_t view_width = 300, height = 257;
    std::vector<std::uint8_t> left, right;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < view_width; ++x) {
            left.insert(left.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 1, 255});
            right.insert(right.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 2, 128});
        }
    }
    for (bool opaque : {true, false}) {
        auto store = create_original_store(view_width * 2, height, opaque ? OriginalPixelLayout::Rgb8 : OriginalPixelLayout::Rgba8);
        ASSERT_TRUE(store);
        fill_store_parallel(*store, [&](std::span<const StoreBand> bands) {
            write_pair_bands(bands, left, right, opaque, view_width * 2, height, store->bytes_per_pixel());
        });
        const OriginalRegion a = read_original_region(*store, 299, 256, 1, 1, 1);
        const OriginalRegion b = read_original_region(*store, 300 + 17, 3, 1, 1, 1);
        if (opaque) {
            EXPECT_EQ(a.bytes, (std::vector<std::uint8_t>{299 % 256, 0, 1}));
            EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{17, 3, 2}));
        } else {
            EXPECT_EQ(a.bytes, (std::vector<std::uint8_t>{299 % 256, 0, 1, 255}));
            EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{17, 3, 2, 128}));
        }
    }
}

TEST_F(FillTest, CopiedPicturesReadBackWhole) {
    constexpr std::uint32_t width = 520, height = 600;
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 % 253);
    auto store = create_original_store(width, height, OriginalPixelLayout::Rgb8);
    ASSERT_TRUE(store);
    fill_store_parallel(*store, [&](std::span<const StoreBand> bands) {
        copy_picture_bands(bands, picture, width, height, 3);
    });
    EXPECT_EQ(read_original_region(*store, 0, 0, width, height, 1).bytes, picture);
}

}  // namespace
}  // namespace nuvra::input::original_store
