// The picture settings' keys at the top level of the settings object.
#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace nuvra::settings::test {
namespace {

TEST(ImageSettingsTest, DefaultsOfAFileWithoutItsKeys) {
    const ImageSettings image = read_text("{}").image;
    EXPECT_TRUE(image.sharpen_enabled);
    EXPECT_EQ(image.sharpen_amount, 0.5f);
    EXPECT_EQ(image.image_filter_preset, ImageFilterPreset::None);
    EXPECT_EQ(image.image_filter_lut_intensity, 1.0f);
    EXPECT_EQ(image.image_filter_gamma, 1.0f);
    EXPECT_EQ(image.image_filter_exposure, 0.0f);
    EXPECT_EQ(image.image_filter_hdr_decode, HdrDecodeCurve::Power22);
}

TEST(ImageSettingsTest, ReadingClampsAndRejects) {
    LogCapture log;
    const ImageSettings image = read_text(R"({
        "sharpen_amount": 3, "image_filter_exposure": -5, "image_filter_gamma": 0, "image_filter_tint": 7,
        "image_filter_temperature": -0.25, "sharpen_enabled": 1, "image_filter_preset": "Chrome",
        "image_filter_hdr_decode": "pq"})").image;
    EXPECT_EQ(image.sharpen_amount, 1.0f);
    EXPECT_EQ(image.image_filter_exposure, -2.0f);
    EXPECT_EQ(image.image_filter_gamma, 0.5f);
    EXPECT_EQ(image.image_filter_tint, 1.0f);
    EXPECT_EQ(image.image_filter_temperature, -0.25f);
    EXPECT_TRUE(image.sharpen_enabled);
    EXPECT_EQ(image.image_filter_preset, ImageFilterPreset::None);
    EXPECT_EQ(image.image_filter_hdr_decode, HdrDecodeCurve::Power22);
    EXPECT_EQ(log.settings_lines(), 3u);
    EXPECT_TRUE(log.has(rejection("sharpen_enabled", "invalid type: integer `1`, expected a boolean")));
    EXPECT_TRUE(log.has("settings field `image_filter_preset` rejected (unknown variant `Chrome`, expected one of "
                        "`none`, `bleach-bypass`"));
    EXPECT_TRUE(log.has(rejection("image_filter_hdr_decode", "unknown variant `pq`, expected `srgb` or `power22`")));
}

TEST(ImageSettingsTest, EnumeratedIdsAndWrittenForm) {
    SettingsSnapshot read = read_text(R"({"image_filter_preset": "color-vision-deutan", "image_filter_hdr_decode": "srgb",
        "image_filter_saturation": -0.25, "image_filter_exposure": 0.26})");
    EXPECT_EQ(read.image.image_filter_preset, ImageFilterPreset::ColorVisionDeutan);
    EXPECT_EQ(read.image.image_filter_hdr_decode, HdrDecodeCurve::Srgb);
    const Json object = written(read);
    EXPECT_EQ(object["image_filter_preset"], "color-vision-deutan");
    EXPECT_EQ(object["image_filter_hdr_decode"], "srgb");
    EXPECT_EQ(object["image_filter_saturation"].dump(), "-0.25");
    EXPECT_EQ(object["image_filter_exposure"].dump(), "0.3");  // step 0.1
    EXPECT_EQ(object["sharpen_amount"].dump(), "0.5");
}

}  // namespace
}  // namespace nuvra::settings::test
