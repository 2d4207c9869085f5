// Gain-map application: the formula at the table ends and in between, taps, bands.
#include <gtest/gtest.h>

#include <cmath>

#include "input/image/gain_map/gain_map.h"
#include "input/image/picture/colour.h"

namespace nuvra::input::image {
namespace {

struct MapCase {
    std::uint32_t width = 3, height = 5;
    std::vector<std::uint8_t> base;  // RGB
    std::vector<std::uint8_t> map;   // RGB, same size unless changed
    std::vector<SampleTap> columns, rows;
    std::vector<float> base_table = base_linear_table(colour_code::kTransferSrgb, 256);
    std::array<std::vector<float>, 3> gains{iso_gain_table(-1.0, 2.0, 1.0), iso_gain_table(0.5, 3.0, 2.0),
                                            iso_gain_table(0.0, 1.0, 1.0)};
    std::array<float, 6> offsets{0.015625f, 0.03125f, 0.0f, 0.0f, 0.0625f, 0.125f};

    explicit MapCase(std::uint8_t map_value) {
        for (std::uint32_t i = 0; i < width * height * 3; ++i) base.push_back(static_cast<std::uint8_t>(i * 17));
        map.assign(width * height * 3, map_value);
        columns = gain_map_taps(width, width);
        rows = gain_map_taps(height, height);
    }
    std::vector<float> apply() const {
        const GainMapTables tables{.columns = columns, .rows = rows, .base = base_table,
                                   .gains = {gains[0], gains[1], gains[2]}, .offsets = offsets};
        return apply_gain_map(width, height, base, {.rgb = map, .width = width, .height = height}, tables);
    }
};

TEST(GainMap, AnAllZeroMapGivesTheMinimumBoost) {
    const MapCase setup(0);
    const std::vector<float> out = setup.apply();
    ASSERT_EQ(out.size(), 3u * 5 * 4);
    const std::array<double, 3> log2_min{-1.0, 0.5, 0.0};
    for (std::size_t p = 0; p < 15; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            const double base = linearise(colour_code::kTransferSrgb, setup.base[p * 3 + c] / 255.0);
            const double expected = std::exp2(log2_min[c]) * (base + setup.offsets[c * 2]) - setup.offsets[c * 2 + 1];
            EXPECT_NEAR(out[p * 4 + c], expected, 1e-6) << p << "," << c;
        }
        EXPECT_EQ(out[p * 4 + 3], 1.0f);
    }
}

TEST(GainMap, AFullMapReachesTheLastEntryAndAMiddleValueInterpolates) {
    const MapCase full(255);
    const std::vector<float> out = full.apply();
    const float base = full.base_table[full.base[0]];
    EXPECT_NEAR(out[0], full.gains[0].back() * (base + full.offsets[0]) - full.offsets[1], 1e-5);

    const MapCase middle(128);
    const std::vector<float> mid = middle.apply();
    // 128 / 255 x 4095 = 2055.53: between entries 2055 and 2056.
    const float p = 128.0f / 255.0f * 4095.0f;
    const std::vector<float>& t = middle.gains[0];
    const float gain = t[2055] + (t[2056] - t[2055]) * (p - 2055.0f);
    EXPECT_NEAR(mid[0], gain * (base + middle.offsets[0]) - middle.offsets[1], 1e-5);
    EXPECT_GT(gain, t[2055]);
    EXPECT_LT(gain, t[2056]);
}

TEST(GainMap, TheAppleFormWithHeadroomOneIsTheLinearBase) {
    MapCase setup(200);
    const auto flat = apple_gain_table(1.0);
    setup.gains = {flat, flat, flat};
    setup.offsets = {};
    const std::vector<float> out = setup.apply();
    for (std::size_t p = 0; p < 15; ++p)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[p * 4 + c], setup.base_table[setup.base[p * 3 + c]]);
}

TEST(GainMap, TapsOfAMapOfThePicturesOwnSizeAreIdentity) {
    const auto taps = gain_map_taps(7, 7);
    for (std::uint32_t x = 0; x < 7; ++x) {
        EXPECT_EQ(taps[x].first, x);
        EXPECT_EQ(taps[x].weight, 0.0f);
    }
    EXPECT_EQ(taps[6].second, 6u);
    // A 2-sample map over 4 outputs: s = -0.25 (clamped), 0.25, 0.75, 1.25 (clamped).
    EXPECT_EQ(gain_map_taps(2, 4), (std::vector<SampleTap>{{0, 1, 0.0f}, {0, 1, 0.25f}, {0, 1, 0.75f}, {1, 1, 0.0f}}));
}

TEST(GainMap, OnePixelIsOneBandOfOneRow) {
    MapCase setup(0);
    setup.width = setup.height = 1;
    setup.base.resize(3);
    setup.map.resize(3);
    setup.columns = gain_map_taps(1, 1);
    setup.rows = gain_map_taps(1, 1);
    EXPECT_EQ(setup.apply().size(), 4u);
}

}  // namespace
}  // namespace nuvra::input::image
