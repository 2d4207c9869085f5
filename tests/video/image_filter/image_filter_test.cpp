// The image filter's CPU side: its uniform block, when a frame needs no filter, the built-in look
// tables and their checks.
#include <gtest/gtest.h>

#include <cstring>

#include "video/image_filter/image_filter.h"

namespace nuvra::video::image_filter {
namespace {

float f32_at(const UniformBlock& block, std::size_t offset) {
    float v;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}
std::uint32_t u32_at(const UniformBlock& block, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}

TEST(FilterUniform, LutIntensityGammaAndWhiteBalance) {
    const FilterContext sdr;
    ImageFilterParams p{.gamma = 0.3f, .lut_intensity = 0.7f};
    auto block = filter_uniform_block(p, sdr, 2);
    EXPECT_FLOAT_EQ(f32_at(block, 20), 0.0f);  // no look: the intensity does not apply
    EXPECT_FLOAT_EQ(f32_at(block, 24), 2.0f);
    EXPECT_FLOAT_EQ(f32_at(block, 40), 2.0f);  // gamma clamped to 0.5
    p.gamma = 4.0f;
    p.preset = ImageFilterPreset::Chrome;
    block = filter_uniform_block(p, sdr, 32);
    EXPECT_FLOAT_EQ(f32_at(block, 20), 0.7f);
    EXPECT_FLOAT_EQ(f32_at(block, 40), 0.5f);
    const float identity_rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(f32_at(block, 64 + 4 * i), identity_rows[i], 1e-6) << i;
    p.temperature = 0.5f;
    block = filter_uniform_block(p, sdr, 32);
    EXPECT_GT(f32_at(block, 64), f32_at(block, 64 + 16 + 4));  // warmer: red gains over green
}

TEST(FilterUniform, PeakAdaptationAndHdrDecode) {
    FilterContext hdr_on_sdr{.content_peak_nits = 1000.0f, .has_peak = true};
    auto block = filter_uniform_block({}, hdr_on_sdr, 2);
    EXPECT_EQ(u32_at(block, 52), 0u);  // at 1,000 nits the content peak is known well enough
    EXPECT_EQ(u32_at(block, 56), 2u);  // decoded for a 2.2 screen
    hdr_on_sdr.content_peak_nits = 600.0f;
    EXPECT_EQ(u32_at(filter_uniform_block({}, hdr_on_sdr, 2), 52), 1u);
    EXPECT_TRUE(is_peak_adaptive(hdr_on_sdr));
    const FilterContext hdr_display{.headroom = 10.0f, .white_nits = 200.0f, .range_kind = 1, .is_standard_range = false,
                                    .content_peak_nits = 600.0f, .has_peak = true};
    EXPECT_EQ(u32_at(filter_uniform_block({}, hdr_display, 2), 56), 0u);
    EXPECT_FALSE(is_peak_adaptive(hdr_display));  // the display shows 2,000 nits
}

TEST(FilterBypass, OnlyANeutralRequestOnAPictureTheDisplayHoldsSkipsTheFilter) {
    const FilterContext sdr;
    EXPECT_TRUE(is_bypassed({}, sdr, false));
    EXPECT_FALSE(is_bypassed({}, sdr, true));
    EXPECT_FALSE(is_bypassed({.exposure = 0.1f}, sdr, false));
    EXPECT_FALSE(is_bypassed({.preset = ImageFilterPreset::Vintage}, sdr, false));
    EXPECT_FALSE(is_bypassed({}, FilterContext{.content_peak_nits = 1000.0f, .has_peak = true}, false));
}

TEST(LookTables, EveryBuiltInLookIsAValidTable) {
    for (int p = 1; p <= 13; ++p) {
        const auto preset = static_cast<ImageFilterPreset>(p);
        const auto table = builtin_lut_table(preset);
        const auto texels = parse_lut_table(table);
        ASSERT_TRUE(texels) << preset_name(preset);
        const std::uint32_t expected_size = preset == ImageFilterPreset::ColdIce ? 16
                                            : (preset == ImageFilterPreset::BleachBypass || preset == ImageFilterPreset::Chrome ||
                                               preset == ImageFilterPreset::ClassicNeg)
                                                ? 32 : 33;
        EXPECT_EQ(texels->size, expected_size) << preset_name(preset);
    }
    const auto cold = *parse_lut_table(builtin_lut_table(ImageFilterPreset::ColdIce));
    EXPECT_LT(*std::min_element(cold.texels.begin(), cold.texels.end()), -0.3f);  // beyond 0 .. 1, kept
    EXPECT_GT(*std::max_element(cold.texels.begin(), cold.texels.end()), 1.05f);
    EXPECT_TRUE(builtin_lut_table(ImageFilterPreset::None).empty());
    EXPECT_TRUE(builtin_lut_table(ImageFilterPreset::ColorVisionProtan).empty());
}

TEST(LookTables, MalformedTablesAreRefused) {
    auto table = builtin_lut_table(ImageFilterPreset::Vintage);
    auto longer = table;
    longer.push_back(std::byte{0});
    EXPECT_FALSE(parse_lut_table(longer));
    const std::uint32_t one = 1;
    std::memcpy(table.data(), &one, 4);
    EXPECT_FALSE(parse_lut_table(table));
    EXPECT_FALSE(parse_lut_table({}));
}

}  // namespace
}  // namespace nuvra::video::image_filter
