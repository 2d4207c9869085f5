// The pictures baked into the program: the icon masks with their mip chain, the four pointer
// pictures in their order and sizes, and the logo.
#include <gtest/gtest.h>

#include "ui/baked/baked.h"

namespace nuvra::ui::baked {
namespace {

TEST(BakedPictures, TheIconAtlasHoldsEveryIconAtEveryLevel) {
    const auto atlas = icon_atlas_build();
    ASSERT_TRUE(atlas) << atlas.error().text();
    ASSERT_EQ(atlas->level_count, kIconLevels);
    for (std::uint32_t n = 0; n < kIconLevels; ++n) {
        const std::size_t side = kIconSize >> n;
        EXPECT_EQ(atlas->levels[n].size(), kIconCount * side * side) << n;
    }
    // The play triangle (layer 9) has coverage at its middle; the empty layer 0 has none.
    const std::size_t layer = std::size_t{kIconSize} * kIconSize;
    EXPECT_GT(atlas->levels[0][9 * layer + 128 * kIconSize + 128], 200);
    EXPECT_EQ(atlas->levels[0][0 * layer + 128 * kIconSize + 128], 0);
}

TEST(BakedPictures, HalvingAMaskRoundsTheMeanOfEachBlock) {
    const std::vector<std::uint8_t> mask{0, 1, 255, 255,  //
                                         1, 1, 255, 254,  //
                                         10, 20, 0, 0,    //
                                         30, 40, 0, 3};
    EXPECT_EQ(halve_mask(mask, 4), (std::vector<std::uint8_t>{1, 255, 25, 1}));
}

TEST(BakedPictures, ThePointerPicturesComeInTheirOrderAndSizes) {
    const auto images = cursor_images_load();
    ASSERT_TRUE(images) << images.error().text();
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{134, 192}, {534, 768}, {192, 192}, {768, 768}};
    for (std::size_t i = 0; i < 4; ++i) {
        const Picture& p = images->pictures[i];
        EXPECT_EQ(p.width, sizes[i].first) << i;
        EXPECT_EQ(p.height, sizes[i].second) << i;
        EXPECT_EQ(p.rgba.size(), std::size_t{4} * p.width * p.height) << i;
    }
    const auto logo = decode_png_rgba(logo_png());
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 640u);
    EXPECT_EQ(logo->height, 400u);
}

TEST(BakedPictures, ATakenPrefetchGivesTheSameAtlasAsBuildingIt) {
    const auto prefetch = start_icon_atlas_prefetch();
    const auto taken = take_icon_atlas(prefetch);
    const auto built = take_icon_atlas(nullptr);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(built);
    EXPECT_EQ(taken->levels[3], built->levels[3]);
}

}  // namespace
}  // namespace nuvra::ui::baked
