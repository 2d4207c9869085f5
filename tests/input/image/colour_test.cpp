// Colour descriptions from ICC profiles made by Little CMS, the linearisation curves, and the
// OpenEXR channel test.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

#include "input/image/picture/colour.h"

namespace nuvra::input::image {
namespace {

std::vector<std::uint8_t> saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<std::uint8_t> rgb_profile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    auto bytes = saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

TEST(IccColour, ProfilesFromLittleCms) {
    const auto srgb = icc_colour_description(saved(cmsCreate_sRGBProfile()));
    ASSERT_TRUE(srgb);
    EXPECT_EQ(srgb->primaries, colour_code::kPrimariesBt709);
    EXPECT_EQ(srgb->transfer, colour_code::kTransferSrgb);
    EXPECT_TRUE(srgb->is_full_range);

    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const auto adobe = icc_colour_description(
        rgb_profile(d65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 563.0 / 256.0));
    ASSERT_TRUE(adobe);
    EXPECT_EQ(adobe->primaries, colour_code::kPrimariesAdobeRgb);
    EXPECT_EQ(adobe->transfer, colour_code::kTransferGamma22);

    // P3 colorants are Display P3, searched before DCI-P3 (whites are not compared).
    const auto p3 = icc_colour_description(
        rgb_profile(d65, {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}}, 2.2));
    ASSERT_TRUE(p3);
    EXPECT_EQ(p3->primaries, colour_code::kPrimariesSmpte432);

    EXPECT_FALSE(icc_colour_description(rgb_profile(d65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 614.0 / 256.0)));
    EXPECT_FALSE(icc_colour_description(saved(cmsCreateLab4Profile(nullptr))));
}

TEST(IccColour, DeclaredLengthAndTagTableAreChecked) {
    auto bytes = saved(cmsCreate_sRGBProfile());
    ASSERT_TRUE(icc_colour_description(bytes));
    auto short_length = bytes;
    short_length[0] = short_length[1] = short_length[2] = 0;
    short_length[3] = 100;  // a declared length of 100
    EXPECT_FALSE(icc_colour_description(short_length));
    EXPECT_FALSE(icc_colour_description(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 131)));
}

TEST(Linearise, CurvesAtKnownPoints) {
    EXPECT_NEAR(linearise(colour_code::kTransferSrgb, 0.5), 0.21404, 1e-5);
    EXPECT_NEAR(linearise(colour_code::kTransferGamma22, 0.5), std::pow(0.5, 2.2), 1e-12);
    EXPECT_EQ(linearise(colour_code::kTransferLinear, 0.3), 0.3);
    EXPECT_NEAR(linearise(colour_code::kTransferPq, 1.0), 100.0, 1e-6);
    EXPECT_NEAR(linearise(colour_code::kTransferPq, 0.5080784), 1.0, 1e-3);  // 100 cd/m2
    EXPECT_NEAR(linearise(colour_code::kTransferHlg, 0.5), 0.25 / 3, 1e-12);
    EXPECT_NEAR(linearise(colour_code::kTransferHlg, 1.0), 1.0, 1e-6);
}

TEST(ExrChannelFilter, NamesAreExactAndCaseSensitive) {
    EXPECT_TRUE(exr_channel_filter(true, "Y"));
    EXPECT_FALSE(exr_channel_filter(true, "r"));
    EXPECT_FALSE(exr_channel_filter(true, "Z"));
    EXPECT_TRUE(exr_channel_filter(false, "Z"));
    EXPECT_TRUE(exr_channel_filter(false, ""));
    EXPECT_FALSE(exr_channel_filter(false, "A"));
}

}  // namespace
}  // namespace nuvra::input::image
